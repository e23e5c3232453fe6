// MSBuild's text expansion and conditions, as project files use them: $(Name) properties,
// $(Name.Function(...)) string functions, %(Name) item metadata, and Condition expressions
// with ==, !=, <, >, <=, >=, and, or, !, parentheses, Exists('...') and
// HasTrailingSlash('...').
//
// Property names and text comparisons ignore the case of ASCII letters, as MSBuild does; the
// string functions compare as .NET does, with case. A property that is not set expands to
// the environment variable of that name, else to nothing. A few names can be kept as
// written (CMsBuildProperties::Keep), for markers that a later step replaces.
//
// Nothing here reads project files or prints; failures come back as false with a message.
// Not here: item lists (@(...)), static property functions ($([Class]::Member)), registry
// lookups; an expression that uses them cannot be evaluated.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/case_folding.h"

// Properties by name, ignoring case. Global properties (given from outside the project, as
// Configuration and Platform are) cannot be changed by Set.
class CMsBuildProperties {
public:
    void Set(std::string_view name, std::string value);
    void SetGlobal(std::string_view name, std::string value);
    // The value, or null when the property is not set.
    const std::string* Find(std::string_view name) const;
    // Makes $(name) expand to itself, written as "$(name)" with the given spelling.
    void Keep(std::string_view name);
    bool IsKept(std::string_view name) const;

private:
    struct CEntry {
        std::string value;
        bool global = false;
    };
    std::unordered_map<std::string, CEntry> m_values;  // key: name in lower case
    std::unordered_set<std::string> m_kept;            // names in lower case
};

// The value of metadata name of the item being evaluated, or null for no such metadata.
using MetadataLookup = std::function<const std::string*(std::string_view name)>;

struct CMsBuildScope {
    const CMsBuildProperties* properties = nullptr;  // not owned; never null when used
    MetadataLookup metadata;                         // empty: %(...) stays as written
    std::string baseDir;         // Exists() takes relative paths against it; ends with a separator
    bool useEnvironment = true;  // unset properties fall back to the environment
};

// Expands $(...) and %(...) in text. False, with error set, when a part of it cannot be
// evaluated (an unknown function, @(...), unbalanced parentheses); out then holds the text
// with that part left out, or from an unbalanced "$(" on as written.
[[nodiscard]] bool ExpandMsBuildText(std::string_view text, const CMsBuildScope& scope,
                                     std::string& out, std::string& error);

// Evaluates a Condition. An empty condition is true. False, with error set, when it cannot
// be evaluated; result is then false.
[[nodiscard]] bool EvaluateMsBuildCondition(std::string_view condition, const CMsBuildScope& scope,
                                            bool& result, std::string& error);

// ASCII case-insensitive equality, as MSBuild compares names and text.
// text with its ASCII letters lowered, as MSBuild compares names and values.
std::string LoweredAscii(std::string_view text);
// text without the blanks, tabs and line ends MSBuild drops around values.
std::string_view TrimmedMsBuildSpace(std::string_view text);

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    return platform::EqualsIgnoringAsciiCase(a, b);
}
