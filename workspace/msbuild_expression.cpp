/*
 * Turns project text with $(...) and %(...) into plain strings, and conditions into true or false.
 * CExpander walks a text once and appends the pieces to the output; arguments of string functions
 * go through the same walk one level deeper. CConditionParser reads a condition with one token of
 * lookahead and one method per precedence level, and gives its operands to its own CExpander. Both
 * write to the caller's error string, where the first message stays. Property values come from
 * CMsBuildProperties and are inserted as stored, without a second expansion.
 */
#include "workspace/msbuild_expression.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace {

// Works on ASCII alone, whatever the locale: 'Q' becomes 'q', while the bytes of other UTF-8
// characters pass through unchanged.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Uppered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// '.' and '[' are not name characters: the dot ends a name so that a function can follow, and a
// body that starts with '[' has no name at all, which Property rejects.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Three marks count as quotes, so quoted text can hold the other two, as in
// '$(Toolset.Contains(`14`))', where the backticks do not end the outer string.
bool IsQuote(char c) {
    return c == '\'' || c == '"' || c == '`';
}

// Offset of the ')' that closes the '(' just before start, skipping quoted text; npos when
// the text ends first.
size_t FindClosingParen(std::string_view text, size_t start) {
    // The '(' before start is already open, hence 1. For "X.Replace(')', 'y'))" from 0, the inner
    // '(' raises the depth to 2, the quoted ')' is skipped, and the last ')' at offset 19 brings
    // it to 0.
    int depth = 1;
    char quote = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Expansions nest through function arguments; a file may nest them without end.
constexpr int kMaxDepth = 64;

class CExpander {
public:
    CExpander(const CMsBuildScope& scope, std::string& error) : m_scope(scope), m_error(error) {}

    // Appends to out without clearing it. A part that fails adds nothing, yet the walk goes on, so
    // out still holds the text around it although the result is false. Too much depth or a missing
    // ')' ends the walk early.
    bool Expand(std::string_view text, std::string& out, int depth) {
        if (depth > kMaxDepth) {
            return Fail("expressions nested too deeply");
        }
        bool ok = true;
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            const bool opens = i + 1 < text.size() && text[i + 1] == '(';
            // A mark counts only with '(' right after it, so "100%" is copied character by
            // character.
            if (!opens || (c != '$' && c != '%' && c != '@')) {
                out += c;
                ++i;
                continue;
            }
            // For "a$(B)c" i is 1, the search starts at 3 and finds 4; the body is the one
            // character at 3, and the walk resumes at 5.
            const size_t close = FindClosingParen(text, i + 2);
            if (close == std::string_view::npos) {
                // The rest stays as written, so that nothing after a stray "$(" is lost.
                out.append(text.substr(i));
                return Fail("unbalanced parentheses in \"" + std::string(text.substr(i)) + "\"");
            }
            const std::string_view body = text.substr(i + 2, close - i - 2);
            if (c == '$') {
                // The call stands before && so that it still runs, and still adds its text, after
                // an earlier part has failed.
                ok = Property(body, out, depth) && ok;
            } else if (c == '%' && !m_scope.metadata) {
                // Outside items, %(...) is plain text.
                out.append(text.substr(i, close + 1 - i));
            } else if (c == '%') {
                ok = Metadata(body, out) && ok;
            } else {
                ok = Fail("item lists cannot be evaluated: @(" + std::string(body) + ")");
            }
            i = close + 1;
        }
        return ok;
    }

private:
    // Keeps the first message. The innermost failure reports first, so the broader ones raised on
    // the way back do not hide the cause.
    bool Fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
        return false;
    }

    // The order decides which source wins: a kept name beats a set value, and a set value beats
    // the environment. A property set to "" is found and ends the search; an unset one goes on to
    // getenv, which gets the name as spelled, not in lower case.
    std::string Lookup(std::string_view name) const {
        if (m_scope.properties->IsKept(name)) {
            return "$(" + std::string(name) + ")";
        }
        if (const std::string* value = m_scope.properties->Find(name)) {
            return *value;
        }
        if (m_scope.useEnvironment) {
            if (const char* value = std::getenv(std::string(name).c_str())) {
                return value;
            }
        }
        return {};
    }

    // Called only when the scope has a metadata function, since calling an empty std::function
    // throws. Unknown metadata adds nothing and is no error, hence the constant true.
    bool Metadata(std::string_view body, std::string& out) {
        std::string_view name = TrimmedMsBuildSpace(body);
        // The part after the first dot is looked up; the item type before it is not compared with
        // anything.
        if (size_t dot = name.find('.'); dot != std::string_view::npos) {
            name = name.substr(dot + 1);  // %(ClCompile.Name)
        }
        if (const std::string* value = m_scope.metadata(name)) {
            out += *value;
        }
        return true;
    }

    // Reads a name, then a chain of .Function or .Function(...) steps, each rewriting value in
    // place: $(Name.Trim().ToLower()) takes "  Mixed Case Name " to "Mixed Case Name" and then to
    // "mixed case name". out is touched only after the last step, so a failing chain leaves no
    // half result.
    bool Property(std::string_view body, std::string& out, int depth) {
        body = TrimmedMsBuildSpace(body);
        size_t end = 0;
        while (end < body.size() && IsNameChar(body[end])) {
            ++end;
        }
        // Catches an empty $() as well as static calls, whose body begins with '['.
        if (end == 0) {
            return Fail("cannot evaluate $(" + std::string(body) + ")");
        }
        std::string value = Lookup(body.substr(0, end));
        std::string_view rest = body.substr(end);
        while (!rest.empty()) {
            // After the name or a call only a dot may follow; $(A B) and $(A+B) end here.
            if (rest.front() != '.') {
                return Fail("cannot evaluate $(" + std::string(body) + ")");
            }
            rest.remove_prefix(1);
            size_t nameEnd = 0;
            while (nameEnd < rest.size() && IsNameChar(rest[nameEnd])) {
                ++nameEnd;
            }
            const std::string_view function = rest.substr(0, nameEnd);
            rest.remove_prefix(nameEnd);
            std::vector<std::string> arguments;
            bool called = false;
            if (!rest.empty() && rest.front() == '(') {
                // rest begins with the '(' itself, so the search starts at 1. For "('14')" close
                // is 5 and the arguments are the 4 characters from 1.
                const size_t close = FindClosingParen(rest, 1);
                if (close == std::string_view::npos ||
                    !Arguments(rest.substr(1, close - 1), arguments, depth)) {
                    return Fail("cannot evaluate $(" + std::string(body) + ")");
                }
                rest.remove_prefix(close + 1);
                called = true;
            }
            if (!Apply(function, called, arguments, value)) {
                return Fail("cannot evaluate the function " + std::string(function) + " in $(" +
                            std::string(body) + ")");
            }
        }
        out += value;
        return true;
    }

    // Splits at commas outside quotes and parentheses and expands each piece by itself, so a comma
    // that comes from a property value does not split an argument. Blank text means no arguments,
    // which calls such as Trim() need to match.
    bool Arguments(std::string_view text, std::vector<std::string>& arguments, int depth) {
        if (TrimmedMsBuildSpace(text).empty()) {
            return true;
        }
        size_t start = 0;
        char quote = 0;
        int parens = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            // A made-up comma after the last character closes the last argument, so that one needs
            // no code of its own. "a,b" is cut at 1 and, past the end, at 3.
            const char c = i < text.size() ? text[i] : ',';
            if (quote != 0) {
                quote = (c == quote) ? 0 : quote;
                continue;
            }
            if (IsQuote(c)) {
                quote = c;
            } else if (c == '(') {
                ++parens;
            } else if (c == ')') {
                --parens;
            } else if (c == ',' && parens == 0) {
                // Blanks go before the quotes do, so those inside the quotes survive: Replace('v',
                // 'tool ') keeps its space and turns v143 into "tool 143".
                std::string_view argument = TrimmedMsBuildSpace(text.substr(start, i - start));
                if (argument.size() >= 2 && IsQuote(argument.front()) &&
                    argument.back() == argument.front()) {
                    argument = argument.substr(1, argument.size() - 2);
                }
                std::string expanded;
                // The quotes are off by now, so '$(Platform)' as an argument becomes its value.
                // The raised depth is what lets kMaxDepth stop nested arguments.
                if (!Expand(argument, expanded, depth + 1)) {
                    return false;
                }
                arguments.push_back(std::move(expanded));
                start = i + 1;
            }
        }
        return quote == 0;
    }

    // Spelled as .NET prints a bool; AsBoolean ignores case, so a condition can use the text as it
    // is.
    static std::string Bool(bool value) { return value ? "True" : "False"; }

    // Takes digits only, so "-1" and "" are refused. At most nine digits keep the value at or
    // below 999,999,999, so the sum of start and length in Substring cannot overflow.
    static std::optional<size_t> Index(const std::string& text) {
        if (text.empty() || text.size() > 9) {
            return std::nullopt;
        }
        size_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<size_t>(c - '0');
        }
        return value;
    }

    // The string functions real projects use in conditions and values.
    static bool Apply(std::string_view function, bool called, const std::vector<std::string>& args,
                      std::string& value) {
        // Function names ignore case, though the text they search does not. The argument count is
        // part of each match: Contains() without an argument falls through to the last branch and
        // fails.
        const std::string name = LoweredAscii(function);
        const size_t count = args.size();
        // Length is the one member read without parentheses; written as Length() it matches no
        // branch below.
        if (!called) {
            if (name != "length") {
                return false;
            }
            value = std::to_string(value.size());
            return true;
        }
        if ((name == "tolower" || name == "tolowerinvariant") && count == 0) {
            value = LoweredAscii(value);
        } else if ((name == "toupper" || name == "toupperinvariant") && count == 0) {
            value = Uppered(value);
        } else if (name == "trim" && count == 0) {
            value = std::string(TrimmedMsBuildSpace(value));
        } else if (name == "contains" && count == 1) {
            value = Bool(value.find(args[0]) != std::string::npos);
        } else if (name == "startswith" && count == 1) {
            // compare cuts the length down to the text there is, so an argument longer than value
            // is simply unequal.
            value = Bool(value.compare(0, args[0].size(), args[0]) == 0);
        } else if (name == "endswith" && count == 1) {
            // The size test must come first: without it the subtraction would wrap around and
            // compare would throw.
            value =
                Bool(value.size() >= args[0].size() &&
                     value.compare(value.size() - args[0].size(), args[0].size(), args[0]) == 0);
        } else if (name == "indexof" && count == 1) {
            const size_t at = value.find(args[0]);
            value = at == std::string::npos ? "-1" : std::to_string(at);
        } else if (name == "replace" && count == 2) {
            // An empty search text matches at once and would leave from where it was, so the loop
            // below would not end.
            if (args[0].empty()) {
                return false;
            }
            std::string replaced;
            size_t from = 0;
            // Copies the text between matches and searches on after each one, so inserted text is
            // not searched again. For v143 with 'v' to 'tool ', at is 0, from becomes 1, and "143"
            // is added after the loop.
            for (size_t at = value.find(args[0]); at != std::string::npos;
                 at = value.find(args[0], from)) {
                replaced.append(value, from, at - from);
                replaced += args[1];
                from = at + args[0].size();
            }
            replaced.append(value, from, std::string::npos);
            value = std::move(replaced);
        } else if (name == "substring" && (count == 1 || count == 2)) {
            const std::optional<size_t> start = Index(args[0]);
            const std::optional<size_t> length =
                count == 2 ? Index(args[1]) : std::optional<size_t>(std::string::npos);
            // A start equal to the size is allowed: for v143 Substring(4) is "", Substring(1, 2)
            // is "14" and Substring(9) fails. The count test keeps npos, which stands for "to the
            // end", out of a sum that would wrap.
            if (!start || !length || *start > value.size() ||
                (count == 2 && *start + *length > value.size())) {
                return false;
            }
            value = value.substr(*start, *length);
        } else {
            return false;
        }
        return true;
    }

    const CMsBuildScope& m_scope;
    std::string& m_error;
};

// Condition tokens. Operands keep their raw text; they are expanded when evaluated.
enum class EToken {
    kEnd,
    kOpen,
    kClose,
    kComma,
    kNot,
    kAnd,
    kOr,
    kEqual,
    kNotEqual,
    kLess,
    kGreater,
    kLessEqual,
    kGreaterEqual,
    kString,    // quoted; text without the quotes
    kProperty,  // $(...), %(...), @(...) written bare; text as written
    kWord,      // a bare word or number
    kFunction,  // a name directly followed by '('
};

// text is a view into the condition, so a token is valid only as long as the caller's string.
struct CToken {
    EToken kind = EToken::kEnd;
    std::string_view text;
};

// An operand or a result. Results carry text as well, so that ('a'=='a') == 'true' compares like
// two plain operands.
struct CValue {
    std::string text;
    bool fromBoolean = false;  // the result of a comparison or a logical operator
    bool boolean = false;
};

// Gives nullopt for text that is no boolean, empty text included. The forms with '!' serve
// operands such as '!false', where the mark is inside the quotes and so is no operator.
std::optional<bool> AsBoolean(const CValue& value) {
    if (value.fromBoolean) {
        return value.boolean;
    }
    const std::string lowered = LoweredAscii(TrimmedMsBuildSpace(value.text));
    if (lowered == "true" || lowered == "on" || lowered == "yes" || lowered == "!false" ||
        lowered == "!off" || lowered == "!no") {
        return true;
    }
    if (lowered == "false" || lowered == "off" || lowered == "no" || lowered == "!true" ||
        lowered == "!on" || lowered == "!yes") {
        return false;
    }
    return std::nullopt;
}

// Gives nullopt unless the whole text is a number, so "1.2.3" and "v143" are left to text
// comparison. "0x10" gives 16.
std::optional<double> AsNumber(std::string_view text) {
    text = TrimmedMsBuildSpace(text);
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string copy(text);
    char* end = nullptr;
    double value = 0;
    if (copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X')) {
        value = static_cast<double>(std::strtoull(copy.c_str() + 2, &end, 16));
    } else {
        const char first = copy[0];
        // strtod also takes words such as nan and infinity; the test of the first character keeps
        // those as text.
        if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) {
            return std::nullopt;
        }
        value = std::strtod(copy.c_str(), &end);
    }
    if (end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Recursive descent: Or calls And, And calls Not, Not calls Relation, Relation calls Primary, and
// a parenthesis in Primary starts again at Or. m_token is the next token not yet used, which the
// constructor fills; on success a method leaves it on the first token that is not its own.
class CConditionParser {
public:
    CConditionParser(std::string_view text, const CMsBuildScope& scope, std::string& error)
        : m_text(text), m_scope(scope), m_error(error), m_expander(scope, error) {
        Advance();
    }

    bool Evaluate(bool& result) {
        CValue value;
        if (!Or(value, 0)) {
            return false;
        }
        // The whole text must be used up: in "'a' == 'a')" the comparison succeeds and the extra
        // ')' is caught here. A second relation, as in 1 == 1 == 1, ends here too.
        if (m_token.kind != EToken::kEnd) {
            return Fail("unexpected text at \"" + std::string(m_token.text) + "\"");
        }
        const std::optional<bool> boolean = AsBoolean(value);
        if (!boolean) {
            return Fail("\"" + value.text + "\" is not a boolean");
        }
        result = *boolean;
        return true;
    }

private:
    // m_expander writes to the same string, so a reason it has given is kept over a later one from
    // the parser.
    bool Fail(std::string message) {
        if (m_error.empty()) {
            m_error = std::move(message);
        }
        return false;
    }

    void Advance() {
        while (m_position < m_text.size() && IsSpace(m_text[m_position])) {
            ++m_position;
        }
        m_token = Scan();
    }

    // Yields one token and moves m_position past it. Operators of two characters are tried before
    // those of one, so "!=" is not read as '!' and '='.
    CToken Scan() {
        if (m_position >= m_text.size()) {
            return {EToken::kEnd, {}};
        }
        const size_t start = m_position;
        const char c = m_text[start];
        const char next = start + 1 < m_text.size() ? m_text[start + 1] : '\0';
        const auto take = [&](EToken kind, size_t length) {
            m_position += length;
            return CToken{kind, m_text.substr(start, length)};
        };
        switch (c) {
            case '(':
                return take(EToken::kOpen, 1);
            case ')':
                return take(EToken::kClose, 1);
            case ',':
                return take(EToken::kComma, 1);
            case '=':
                return next == '=' ? take(EToken::kEqual, 2) : take(EToken::kWord, 1);
            case '!':
                return next == '=' ? take(EToken::kNotEqual, 2) : take(EToken::kNot, 1);
            case '<':
                return next == '=' ? take(EToken::kLessEqual, 2) : take(EToken::kLess, 1);
            case '>':
                return next == '=' ? take(EToken::kGreaterEqual, 2) : take(EToken::kGreater, 1);
            default:
                break;
        }
        if (IsQuote(c)) {
            // Runs to the next mark of the same kind, even within a $(...). A function argument
            // inside a quoted operand therefore needs a different mark.
            const size_t close = m_text.find(c, start + 1);
            if (close == std::string_view::npos) {
                m_position = m_text.size();
                // A token cannot report failure, so this flag carries the problem to Primary,
                // which rejects the condition.
                m_unterminated = true;
                return {EToken::kString, m_text.substr(start + 1)};
            }
            m_position = close + 1;
            return {EToken::kString, m_text.substr(start + 1, close - start - 1)};
        }
        if ((c == '$' || c == '%' || c == '@') && next == '(') {
            // Quoted text is skipped and parentheses are counted, so $(Toolset.StartsWith('v14'))
            // is one token.
            const size_t close = FindClosingParen(m_text, start + 2);
            m_position = close == std::string_view::npos ? m_text.size() : close + 1;
            m_unterminated = m_unterminated || close == std::string_view::npos;
            return {EToken::kProperty, m_text.substr(start, m_position - start)};
        }
        size_t end = start;
        while (end < m_text.size() && !IsSpace(m_text[end]) &&
               std::string_view("()=!<>,'\"`").find(m_text[end]) == std::string_view::npos) {
            ++end;
        }
        if (end == start) {
            return take(EToken::kWord, 1);
        }
        const std::string_view word = m_text.substr(start, end - start);
        m_position = end;
        // Tested before the '(' below, so in "true and('a'=='a')" the word is the operator and not
        // a function name.
        if (EqualsNoCase(word, "and")) {
            return {EToken::kAnd, word};
        }
        if (EqualsNoCase(word, "or")) {
            return {EToken::kOr, word};
        }
        if (end < m_text.size() && m_text[end] == '(') {
            return {EToken::kFunction, word};
        }
        return {EToken::kWord, word};
    }

    // Folds from the left: after each operator value holds the result so far. The operands come
    // from And, which makes 'and' bind tighter than 'or'.
    bool Or(CValue& value, int depth) {
        if (!And(value, depth)) {
            return false;
        }
        while (m_token.kind == EToken::kOr) {
            Advance();
            CValue right;
            if (!And(right, depth)) {
                return false;
            }
            if (!Combine(value, right, false)) {
                return false;
            }
        }
        return true;
    }

    bool And(CValue& value, int depth) {
        if (!Not(value, depth)) {
            return false;
        }
        while (m_token.kind == EToken::kAnd) {
            Advance();
            CValue right;
            if (!Not(right, depth)) {
                return false;
            }
            if (!Combine(value, right, true)) {
                return false;
            }
        }
        return true;
    }

    // Both sides are evaluated: an error on either side makes the whole condition fail.
    bool Combine(CValue& left, const CValue& right, bool isAnd) {
        const std::optional<bool> a = AsBoolean(left);
        const std::optional<bool> b = AsBoolean(right);
        if (!a || !b) {
            return Fail("\"" + (a ? right.text : left.text) + "\" is not a boolean");
        }
        left = MakeBoolean(isAnd ? (*a && *b) : (*a || *b));
        return true;
    }

    static CValue MakeBoolean(bool value) {
        CValue result;
        result.fromBoolean = true;
        result.boolean = value;
        result.text = value ? "true" : "false";
        return result;
    }

    // Negates the whole relation that follows, so !'a' == 'b' means !('a' == 'b') and is true.
    bool Not(CValue& value, int depth) {
        // Both '!' and parentheses come back through here with a larger depth, so one test limits
        // both.
        if (depth > kMaxDepth) {
            return Fail("condition nested too deeply");
        }
        if (m_token.kind != EToken::kNot) {
            return Relation(value, depth);
        }
        Advance();
        CValue operand;
        if (!Not(operand, depth + 1)) {
            return false;
        }
        const std::optional<bool> boolean = AsBoolean(operand);
        if (!boolean) {
            return Fail("\"" + operand.text + "\" is not a boolean");
        }
        value = MakeBoolean(!*boolean);
        return true;
    }

    static bool IsRelation(EToken kind) {
        return kind == EToken::kEqual || kind == EToken::kNotEqual || kind == EToken::kLess ||
               kind == EToken::kGreater || kind == EToken::kLessEqual ||
               kind == EToken::kGreaterEqual;
    }

    bool Relation(CValue& value, int depth) {
        if (!Primary(value, depth)) {
            return false;
        }
        if (!IsRelation(m_token.kind)) {
            return true;
        }
        const EToken relation = m_token.kind;
        Advance();
        CValue right;
        if (!Primary(right, depth)) {
            return false;
        }
        // Equality compares numbers when both sides are numbers, so '1.0' == '1' holds, and
        // otherwise text without case. The ordering signs have no text form: 'a' < 'b' is an
        // error.
        const std::optional<double> a = AsNumber(value.text);
        const std::optional<double> b = AsNumber(right.text);
        if (relation == EToken::kEqual || relation == EToken::kNotEqual) {
            const bool equal = (a && b) ? *a == *b : EqualsNoCase(value.text, right.text);
            // For != the inner test is false, so the result is the negation of equal.
            value = MakeBoolean(equal == (relation == EToken::kEqual));
            return true;
        }
        if (!a || !b) {
            return Fail("\"" + (a ? right.text : value.text) + "\" is not a number");
        }
        bool holds = false;
        switch (relation) {
            case EToken::kLess:
                holds = *a < *b;
                break;
            case EToken::kGreater:
                holds = *a > *b;
                break;
            case EToken::kLessEqual:
                holds = *a <= *b;
                break;
            default:
                holds = *a >= *b;
                break;
        }
        value = MakeBoolean(holds);
        return true;
    }

    // Expand appends, so value is reset first. fromBoolean stays false, which leaves expanded text
    // such as True for AsBoolean to read.
    bool Expanded(std::string_view text, CValue& value, int depth) {
        value = CValue();
        return m_expander.Expand(text, value.text, depth);
    }

    bool Primary(CValue& value, int depth) {
        if (m_unterminated) {
            return Fail("unterminated quote or parenthesis");
        }
        // A copy, because Advance overwrites m_token before the text is used.
        const CToken token = m_token;
        switch (token.kind) {
            case EToken::kOpen: {
                Advance();
                if (!Or(value, depth + 1)) {
                    return false;
                }
                if (m_token.kind != EToken::kClose) {
                    return Fail("missing ')'");
                }
                Advance();
                return true;
            }
            case EToken::kString:
            case EToken::kProperty:
            case EToken::kWord:
                Advance();
                return Expanded(token.text, value, depth);
            case EToken::kFunction:
                return Function(token.text, value, depth);
            default:
                break;
        }
        return Fail(token.kind == EToken::kEnd ? "the condition ends too early"
                                               : "unexpected \"" + std::string(token.text) + "\"");
    }

    // Reads a name and one operand, which may be absent: Exists() gets an empty path and is false.
    // The name is checked last, so a bad argument is reported before an unknown function.
    bool Function(std::string_view name, CValue& value, int depth) {
        Advance();  // the name; the token is now '('
        // Scan returns kFunction only when '(' follows directly, so this skips that '('.
        Advance();
        CValue argument;
        if (m_token.kind != EToken::kClose && !Primary(argument, depth + 1)) {
            return false;
        }
        // Primary reads a single operand, so the comma in Exists('a', 'b') is caught here.
        if (m_token.kind != EToken::kClose) {
            return Fail("the function " + std::string(name) + " takes one argument");
        }
        Advance();
        const std::string_view path = TrimmedMsBuildSpace(argument.text);
        if (EqualsNoCase(name, "Exists")) {
            value = MakeBoolean(!path.empty() && Exists(path));
            return true;
        }
        if (EqualsNoCase(name, "HasTrailingSlash")) {
            value = MakeBoolean(!path.empty() && platform::IsSeparator(path.back()));
            return true;
        }
        return Fail("unknown function " + std::string(name));
    }

    // path must not be empty, since front() is not checked; Function tests that first. baseDir is
    // joined as it is, hence the separator it must end with.
    bool Exists(std::string_view path) const {
        const bool absolute = platform::IsSeparator(path.front());
        return platform::FileExists(absolute ? std::string(path)
                                             : m_scope.baseDir + std::string(path));
    }

    std::string_view m_text;
    const CMsBuildScope& m_scope;
    std::string& m_error;
    CExpander m_expander;
    size_t m_position = 0;
    CToken m_token;
    bool m_unterminated = false;
};

}  // namespace

std::string LoweredAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

// Returns a view of the caller's characters, not a copy, so their storage must outlive it. Text of
// blanks alone becomes empty.
std::string_view TrimmedMsBuildSpace(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Leaves a global property as it is, without telling the caller. operator[] creates a missing
// entry with global false, so a first Set stores its value.
void CMsBuildProperties::Set(std::string_view name, std::string value) {
    CEntry& entry = m_values[LoweredAscii(name)];
    if (!entry.global) {
        entry.value = std::move(value);
    }
}

// Replaces a value given by Set and shuts out later ones; another SetGlobal still changes it.
void CMsBuildProperties::SetGlobal(std::string_view name, std::string value) {
    CEntry& entry = m_values[LoweredAscii(name)];
    entry.value = std::move(value);
    entry.global = true;
}

// The pointer leads to the stored string, so a later change of that property shows through it. A
// property set to "" gives a pointer to an empty string, not null.
const std::string* CMsBuildProperties::Find(std::string_view name) const {
    auto it = m_values.find(LoweredAscii(name));
    return it == m_values.end() ? nullptr : &it->second.value;
}

void CMsBuildProperties::Keep(std::string_view name) {
    m_kept.insert(LoweredAscii(name));
}

// The empty test saves making a lowered copy of the name on each lookup when nothing is kept.
bool CMsBuildProperties::IsKept(std::string_view name) const {
    return !m_kept.empty() && m_kept.count(LoweredAscii(name)) != 0;
}

// text must not point into out, which is cleared before text is read.
bool ExpandMsBuildText(std::string_view text, const CMsBuildScope& scope, std::string& out,
                       std::string& error) {
    out.clear();
    error.clear();
    if (text.find_first_of("$%@") == std::string_view::npos) {
        out = text;
        return true;
    }
    CExpander expander(scope, error);
    return expander.Expand(text, out, 0);
}

bool EvaluateMsBuildCondition(std::string_view condition, const CMsBuildScope& scope, bool& result,
                              std::string& error) {
    result = false;
    error.clear();
    // Blanks alone count as an empty condition; the parser would report that it ends too early.
    if (TrimmedMsBuildSpace(condition).empty()) {
        result = true;
        return true;
    }
    CConditionParser parser(condition, scope, error);
    if (!parser.Evaluate(result)) {
        result = false;
        if (error.empty()) {
            error = "cannot evaluate";
        }
        return false;
    }
    return true;
}
