// The Visual Studio .NET project reader: configurations, source files and the compiler
// options of a .vcproj file, and how project-level and file-level options combine.
//
// Only the first "Configurations" and "Files" elements are read; of each configuration only
// its compiler tool ("VCCLCompilerTool"). Values are taken with the five predefined XML
// entities expanded and one pair of double quotes dropped around each path or list piece,
// because Visual Studio writes quoted paths as &quot;...&quot;. Macros such as
// $(SolutionDir) are not expanded and relative include directories stay relative.
//
// Nothing in a project file is fatal: a malformed file yields whatever tree the XML reader
// built, and missing elements are simply not read. The solution reader is in
// vsnet_workspace.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/xml_parser.h"
#include "workspace/workspace_model.h"

// Every descendant of element named name, in document order, an element before its own
// descendants; appended to list. With a fenceName, elements of that name are not searched
// into (a file's settings stop at a file nested inside it).
void CollectElements(const CXmlElement& element, const char* name, std::vector<CXmlElement>& list,
                     const char* fenceName = nullptr);

// The first descendant named elementName whose attribute attributeName has exactly
// attributeValue (entities expanded); an element of that name that does not match is not
// searched into, nor is one named fenceName. A null handle when nothing matches.
CXmlElement FindElementWithAttribute(const CXmlElement& element, const char* elementName,
                                     const char* attributeName, const char* attributeValue,
                                     const char* fenceName = nullptr);

// text with the five predefined XML entities expanded, in one pass from left to right (so
// "&amp;quot;" gives "&quot;"); other references stay as written.
std::string ExpandEntities(std::string_view text);

// The value of an attribute with the five predefined entities expanded; empty when the
// attribute is missing or has no value.
std::string GetExpandedAttribute(const CXmlElement& element, const char* name);

class CVsNetCompilerSettings : public CCompilerSettings {
public:
    // Include directories: the standard ones (unless an "X" flag of the project that the
    // file does not subtract, or of the file, is in effect), the project's (unless the
    // file's list holds "$(NOINHERIT)"), then the file's. Definitions likewise, without the
    // standard part.
    void Resolve(const CCompilerSettings* fileSettings, CPreprocessorSettings& out) const override;

    // Reads "IgnoreStandardIncludePath", "PreprocessorDefinitions" and
    // "AdditionalIncludeDirectories" of a compiler tool element, lists split at ';' and ','.
    void ReadCompilerTool(const CXmlElement& tool);
};

class CVsNetSettingsMap : public CSettingsMap {
public:
    // Files the compiler tool of every descendant named elementName ("Configuration" or
    // "FileConfiguration") under its "Name"; an element without a compiler tool is passed
    // over, and the first of two equal names stays. Returns 0.
    //
    // Each element's compiler tool is looked for outside the elements of the same name nested
    // in it, and descendants below a fenceName element are not collected: such nesting never
    // occurs in real projects, and searching it again for every level would make a deeply
    // nested file take quadratic time.
    int ReadConfigurations(const CXmlElement& element, const char* elementName,
                           const char* fenceName = nullptr);
};

class CVsNetSourceFile : public CSourceFile {
public:
    explicit CVsNetSourceFile(std::string projectDirectory);

    // Takes the path from "FullPath" (unchanged) or else "RelativePath" (against the
    // project's directory) and the file's own configurations. 1000 when neither gives a
    // path; the file then keeps an empty path and reads no settings.
    [[nodiscard]] int Read(const std::string& projectDirectory, const CXmlElement& element);
};

class CVsNetProject : public CProject {
public:
    // 0 when the file was read, even without configurations; 500 when it is not a regular
    // file, cannot be opened or is empty. Configurations come in byte order of their names.
    [[nodiscard]] int Load(const std::string& path) override;
};
