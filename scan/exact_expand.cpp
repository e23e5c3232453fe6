/*
 * Expands macros in a preprocessor line and evaluates #if conditions in 64-bit integers.
 * EvaluateCondition expands the line, answers "defined" and the __has_ queries itself, and feeds
 * values and operators to a two-stack evaluator. Expansion takes tokens from the back of a stack
 * and pushes a macro's replacement there to be scanned again, while hide sets carried by the
 * tokens keep a macro from expanding inside itself. Tokens refer to scratch spellings and numbered
 * hide sets, which ResetScratch drops. A false return from these steps means failure, not a
 * condition that is false.
 */
#include "scan/exact_expand.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace exact {

namespace {

// Names whose parenthesised operand must reach EvaluateCondition unexpanded. This includes the two
// include queries, which QueryOf leaves out because they are answered by the include probe and not
// by a feature table.
bool IsQueryName(std::string_view name) {
    return name == "__has_include" || name == "__has_include_next" || name == "__has_attribute" ||
           name == "__has_cpp_attribute" || name == "__has_c_attribute" ||
           name == "__has_builtin" || name == "__has_feature" || name == "__has_extension";
}

// Writes query only when the name is found, so the caller may read it only after a true return.
bool QueryOf(std::string_view name, CFeatureQueries::EQuery& query) {
    static const struct {
        const char* name;
        CFeatureQueries::EQuery query;
    } kQueries[] = {{"__has_attribute", CFeatureQueries::HAS_ATTRIBUTE},
                    {"__has_cpp_attribute", CFeatureQueries::HAS_CPP_ATTRIBUTE},
                    {"__has_c_attribute", CFeatureQueries::HAS_C_ATTRIBUTE},
                    {"__has_builtin", CFeatureQueries::HAS_BUILTIN},
                    {"__has_feature", CFeatureQueries::HAS_FEATURE},
                    {"__has_extension", CFeatureQueries::HAS_EXTENSION}};
    for (const auto& row : kQueries) {
        if (name == row.name) {
            query = row.query;
            return true;
        }
    }
    return false;
}

// Names with a value computed on use by DynamicName. They count as defined although the macro
// table need not hold them.
bool IsDynamicName(std::string_view name) {
    return name == "__LINE__" || name == "__FILE__" || name == "__BASE_FILE__" ||
           name == "__FILE_NAME__" || name == "__COUNTER__" || name == "__INCLUDE_LEVEL__" ||
           name == "__DATE__" || name == "__TIME__" || name == "__TIMESTAMP__";
}

bool Is(const CXToken& t, std::string_view text) {
    return t.token.kind == T_PUNCT && t.token.text == text;
}

// Returns the position of a parameter, which is also its index into the argument lists, or -1 if
// the name is not one. Object-like macros have no parameters, so the answer there is -1 at once.
int ParamIndex(const CMacro& macro, std::string_view name) {
    if (!macro.functionLike) {
        return -1;
    }
    for (size_t i = 0; i < macro.params.size(); ++i) {
        if (macro.params[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The body with each __VA_OPT__(content) replaced by its content when the variadic
// argument has tokens, else by a placemarker.
std::vector<CPPToken> ResolveVaOpt(const CMacro& macro, bool variadicEmpty) {
    std::vector<CPPToken> out;
    const auto& body = macro.body;
    for (size_t i = 0; i < body.size(); ++i) {
        if (!macro.variadic || body[i].text != "__VA_OPT__" || i + 1 >= body.size() ||
            body[i + 1].text != "(") {
            out.push_back(body[i]);
            continue;
        }
        // Starts after the opening parenthesis and looks for the one that closes it. In
        // __VA_OPT__(, (b)) the inner pair raises and lowers level, so the scan ends at the last
        // parenthesis and the content is ", (b)".
        size_t j = i + 2;
        int level = 0;
        for (; j < body.size(); ++j) {
            if (body[j].text == "(") {
                ++level;
            } else if (body[j].text == ")") {
                if (level == 0) {
                    break;
                }
                --level;
            }
        }
        // The placemarker keeps a neighbouring ## supplied with an operand; Substitute removes it
        // at the end.
        if (variadicEmpty) {
            CPPToken mark;
            mark.kind = T_PLACEMARKER;
            out.push_back(mark);
        } else {
            for (size_t k = i + 2; k < j && k < body.size(); ++k) {
                out.push_back(body[k]);
            }
        }
        // Leaves i on the closing parenthesis, which the loop's increment then passes. If none was
        // found j is the body's size and the outer loop ends.
        i = j;
    }
    return out;
}

// A 64-bit value in two's complement plus its signedness. The bits are kept unsigned so that
// arithmetic wraps without undefined behaviour; isUnsigned decides how division, right shifts and
// ordering read them.
struct CValue {
    uint64_t bits = 0;
    bool isUnsigned = false;
    bool error = false;  // e.g. a division by zero; harmless where not evaluated
};

// OP_LPAREN and OP_QUESTION are markers on the operator stack and are not reduced. A '?' is pushed
// as OP_QUESTION and becomes OP_TERNARY, which can be reduced, once its ':' arrives.
enum EOp {
    OP_NONE,
    OP_LPAREN,
    OP_QUESTION,
    OP_TERNARY,
    OP_PLUS1,
    OP_MINUS1,
    OP_NOT,
    OP_COMPL,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADD,
    OP_SUB,
    OP_SHL,
    OP_SHR,
    OP_LT,
    OP_GT,
    OP_LE,
    OP_GE,
    OP_EQ,
    OP_NE,
    OP_BITAND,
    OP_XOR,
    OP_BITOR,
    OP_AND,
    OP_OR,
    OP_COMMA,
};

//   unary + - ! ~   14 (right)
//   * / %           13
//   + -             12
//   << >>           11
//   < > <= >=       10
//   == !=            9
//   &                8
//   ^                7
//   |                6
//   &&               5
//   ||               4
//   ?:               3 (right)
//   ,                2
int Precedence(EOp op) {
    switch (op) {
        case OP_PLUS1:
        case OP_MINUS1:
        case OP_NOT:
        case OP_COMPL:
            return 14;
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
            return 13;
        case OP_ADD:
        case OP_SUB:
            return 12;
        case OP_SHL:
        case OP_SHR:
            return 11;
        case OP_LT:
        case OP_GT:
        case OP_LE:
        case OP_GE:
            return 10;
        case OP_EQ:
        case OP_NE:
            return 9;
        case OP_BITAND:
            return 8;
        case OP_XOR:
            return 7;
        case OP_BITOR:
            return 6;
        case OP_AND:
            return 5;
        case OP_OR:
            return 4;
        case OP_TERNARY:
            return 3;
        case OP_COMMA:
            return 2;
        // The markers get 0, below the real operators, though the reducing loops also test for
        // them by name.
        default:
            return 0;
    }
}

// Looks up operators that stand between two operands. '?', ':' and the parentheses are missing
// because CEvaluator::Punct deals with them before it asks here; OP_NONE makes Punct refuse the
// token.
EOp BinaryOp(std::string_view t) {
    static const struct {
        const char* text;
        EOp op;
    } kOps[] = {{"*", OP_MUL},   {"/", OP_DIV},  {"%", OP_MOD}, {"+", OP_ADD},    {"-", OP_SUB},
                {"<<", OP_SHL},  {">>", OP_SHR}, {"<", OP_LT},  {">", OP_GT},     {"<=", OP_LE},
                {">=", OP_GE},   {"==", OP_EQ},  {"!=", OP_NE}, {"&", OP_BITAND}, {"^", OP_XOR},
                {"|", OP_BITOR}, {"&&", OP_AND}, {"||", OP_OR}, {",", OP_COMMA}};
    for (const auto& row : kOps) {
        if (t == row.text) {
            return row.op;
        }
    }
    return OP_NONE;
}

CValue Signed(int64_t v) {
    CValue out;
    out.bits = static_cast<uint64_t>(v);
    return out;
}

int64_t AsSigned(uint64_t bits) {
    return static_cast<int64_t>(bits);
}

// Shifts without undefined behaviour for whatever count is given: a negative count shifts the
// other way, and a count of 64 or more gives the value that shifting out all the bits would leave.
// The result takes its signedness from the left operand alone, unlike the other arithmetic
// operators.
CValue Shift(CValue a, CValue b, bool left) {
    CValue out;
    out.isUnsigned = a.isUnsigned;
    out.error = a.error || b.error;
    // A large unsigned count is cut to 64 before the cast, as it would otherwise read as negative
    // and turn the shift round.
    int64_t count = b.isUnsigned && b.bits > 64 ? 64 : AsSigned(b.bits);
    if (count < 0) {
        left = !left;
        // Counts below -64 are cut first, since negating the smallest int64_t would overflow.
        count = count < -64 ? 64 : -count;
    }
    if (left) {
        out.bits = count >= 64 ? 0 : a.bits << count;
        return out;
    }
    if (a.isUnsigned) {
        out.bits = count >= 64 ? 0 : a.bits >> count;
        return out;
    }
    const int64_t v = AsSigned(a.bits);
    if (count >= 64) {
        out.bits = v < 0 ? ~uint64_t{0} : 0;
        return out;
    }
    // Shifts the complement of a negative value, which is not negative, and complements back, so
    // the sign fills in without relying on how the compiler shifts negatives. For -5 >> 1: ~-5 is
    // 4, 4 >> 1 is 2 and ~2 is -3.
    out.bits = static_cast<uint64_t>(v < 0 ? ~(~v >> count) : v >> count);
    return out;
}

// Applies a two-operand operator to values that are both computed already. Short circuit therefore
// means dropping the right side's error flag when the left side decides, not leaving the right
// side out.
CValue Binary(EOp op, CValue a, CValue b) {
    if (op == OP_AND) {
        // A left side of zero without an error settles the result, and an error on the right no
        // longer counts. The OR branch does the same for a nonzero left side.
        if (!a.error && a.bits == 0) {
            return Signed(0);
        }
        CValue out = Signed(b.bits != 0 ? 1 : 0);
        out.error = a.error || b.error;
        return out;
    }
    if (op == OP_OR) {
        if (!a.error && a.bits != 0) {
            return Signed(1);
        }
        CValue out = Signed(b.bits != 0 ? 1 : 0);
        out.error = a.error || b.error;
        return out;
    }
    if (op == OP_COMMA) {
        return b;
    }
    if (op == OP_SHL || op == OP_SHR) {
        return Shift(a, b, op == OP_SHL);
    }
    CValue out;
    // One unsigned operand makes the operation unsigned, as in C: -1 < 0u compares
    // 18446744073709551615 with 0 and is false.
    out.isUnsigned = a.isUnsigned || b.isUnsigned;
    out.error = a.error || b.error;
    const bool u = out.isUnsigned;
    const int64_t sa = AsSigned(a.bits);
    const int64_t sb = AsSigned(b.bits);
    // Comparisons give a signed 0 or 1 whatever the operands were, but still carry their error
    // flag.
    auto compare = [&](bool result) {
        CValue c = Signed(result ? 1 : 0);
        c.error = out.error;
        return c;
    };
    switch (op) {
        case OP_MUL:
            out.bits = a.bits * b.bits;
            return out;
        case OP_DIV:
        case OP_MOD:
            if (b.bits == 0) {
                out.bits = a.bits;  // the compiler reports it and goes on with the left operand
                return out;
            }
            if (u) {
                // The -1 divisor has its own branch because the smallest int64_t divided by -1
                // overflows and can trap. Negating the unsigned bits wraps instead, and the
                // remainder is 0.
                out.bits = op == OP_DIV ? a.bits / b.bits : a.bits % b.bits;
            } else if (sb == -1) {
                out.bits = op == OP_DIV ? 0 - a.bits : 0;
            } else {
                out.bits = static_cast<uint64_t>(op == OP_DIV ? sa / sb : sa % sb);
            }
            return out;
        case OP_ADD:
            out.bits = a.bits + b.bits;
            return out;
        case OP_SUB:
            out.bits = a.bits - b.bits;
            return out;
        case OP_LT:
            return compare(u ? a.bits < b.bits : sa < sb);
        case OP_GT:
            return compare(u ? a.bits > b.bits : sa > sb);
        case OP_LE:
            return compare(u ? a.bits <= b.bits : sa <= sb);
        case OP_GE:
            return compare(u ? a.bits >= b.bits : sa >= sb);
        case OP_EQ:
            return compare(a.bits == b.bits);
        case OP_NE:
            return compare(a.bits != b.bits);
        case OP_BITAND:
            out.bits = a.bits & b.bits;
            return out;
        case OP_XOR:
            out.bits = a.bits ^ b.bits;
            return out;
        case OP_BITOR:
            out.bits = a.bits | b.bits;
            return out;
        default:
            out.error = true;
            return out;
    }
}

// Minus and complement keep the operand's signedness, so -1u stays unsigned and wraps to the
// largest value. Logical not gives a signed 0 or 1, and unary plus falls to the default and
// changes nothing.
CValue Unary(EOp op, CValue a) {
    switch (op) {
        case OP_MINUS1:
            a.bits = 0 - a.bits;
            return a;
        case OP_COMPL:
            a.bits = ~a.bits;
            return a;
        case OP_NOT: {
            CValue out = Signed(a.bits == 0 ? 1 : 0);
            out.error = a.error;
            return out;
        }
        default:
            return a;
    }
}

// Operator-precedence evaluation with explicit stacks, so nesting depth costs no stack.
class CEvaluator {
public:
    // Empties the stacks but keeps their capacity.
    void Reset() {
        m_values.clear();
        m_ops.clear();
        m_expectOperand = true;
    }

    // Refuses a value where an operator is due, so "1 2" fails at the second number.
    bool Operand(CValue v) {
        if (!m_expectOperand) {
            return false;
        }
        m_values.push_back(v);
        m_expectOperand = false;
        return true;
    }

    // Takes one operator or parenthesis and reduces what it may on the stacks; false means it
    // cannot stand here. m_expectOperand tells a unary sign from a binary one: in "1 - -2" the
    // first '-' follows a value and subtracts, while the second comes where an operand is due and
    // negates.
    bool Punct(std::string_view t) {
        if (t == "(") {
            if (!m_expectOperand) {
                return false;
            }
            // m_expectOperand stays true, as the group must begin with an operand. After the
            // matching ')' it is false, because the whole group then counts as a finished operand.
            m_ops.push_back(OP_LPAREN);
            return true;
        }
        if (t == ")") {
            if (m_expectOperand) {
                return false;
            }
            while (!m_ops.empty() && m_ops.back() != OP_LPAREN) {
                // A '?' still open inside the parentheses has no ':', so the group is refused.
                if (m_ops.back() == OP_QUESTION || !Reduce()) {
                    return false;
                }
            }
            if (m_ops.empty()) {
                return false;
            }
            m_ops.pop_back();
            return true;
        }
        if (m_expectOperand) {
            EOp unary = t == "+"   ? OP_PLUS1
                        : t == "-" ? OP_MINUS1
                        : t == "!" ? OP_NOT
                        : t == "~" ? OP_COMPL
                                   : OP_NONE;
            if (unary == OP_NONE) {
                return false;
            }
            // Pushed without reducing anything, which makes unary operators group from the right:
            // in "-~0" the complement is reduced first, giving -1, and then the minus, giving 1.
            m_ops.push_back(unary);
            return true;
        }
        if (t == "?") {
            // Reduces what binds tighter than ?: but leaves a waiting OP_TERNARY in place, so "a ?
            // b : c ? d : e" groups as "a ? b : (c ? d : e)". A comma stays too, since it binds
            // more loosely.
            if (!ReduceAbove(3)) {
                return false;
            }
            m_ops.push_back(OP_QUESTION);
            m_expectOperand = true;
            return true;
        }
        if (t == ":") {
            // Finishes the middle operand back to the nearest '?'. In "1 ? 2 ? 3 : 4 : 5" the
            // second ':' first reduces the inner ternary to 3 and then pairs with the outer '?'.
            while (!m_ops.empty() && m_ops.back() != OP_QUESTION) {
                if (m_ops.back() == OP_LPAREN || !Reduce()) {
                    return false;
                }
            }
            if (m_ops.empty()) {
                return false;
            }
            // The marker is changed in place. Its condition and middle value already lie on the
            // value stack, and Reduce needs just the third.
            m_ops.back() = OP_TERNARY;
            m_expectOperand = true;
            return true;
        }
        const EOp op = BinaryOp(t);
        if (op == OP_NONE) {
            return false;
        }
        // The level of one less also reduces operators of equal precedence. For "10 - 4 - 3" the
        // second '-' calls with 11, the first '-' at 12 is reduced to 6, and the end result is 3
        // and not 9.
        if (!ReduceAbove(Precedence(op) - 1)) {  // all binary operators group left to right
            return false;
        }
        m_ops.push_back(op);
        m_expectOperand = true;
        return true;
    }

    // Reduces what is left and gives the value. It fails if an operand is still due, which covers
    // an empty expression, or if a '(' or '?' was not closed; result is written on success alone.
    bool Finish(CValue& result) {
        if (m_expectOperand) {
            return false;
        }
        while (!m_ops.empty()) {
            if (m_ops.back() == OP_LPAREN || m_ops.back() == OP_QUESTION || !Reduce()) {
                return false;
            }
        }
        if (m_values.size() != 1) {
            return false;
        }
        result = m_values.back();
        return true;
    }

private:
    // Reduces the operators on top that bind tighter than level.
    bool ReduceAbove(int level) {
        while (!m_ops.empty() && m_ops.back() != OP_LPAREN && m_ops.back() != OP_QUESTION &&
               Precedence(m_ops.back()) > level) {
            if (!Reduce()) {
                return false;
            }
        }
        return true;
    }

    // Pops the top operator and replaces its operands by the result. Callers must make sure the
    // operator stack is not empty and that its top is not a marker; missing operands are reported
    // by false.
    bool Reduce() {
        const EOp op = m_ops.back();
        m_ops.pop_back();
        const int prec = Precedence(op);
        if (prec == 14) {
            if (m_values.empty()) {
                return false;
            }
            m_values.back() = Unary(op, m_values.back());
            return true;
        }
        if (op == OP_TERNARY) {
            if (m_values.size() < 3) {
                return false;
            }
            // Operands come off in reverse: the third, the second, then the condition, whose slot
            // takes the result.
            CValue c = m_values.back();
            m_values.pop_back();
            CValue b = m_values.back();
            m_values.pop_back();
            CValue cond = m_values.back();
            CValue picked = cond.bits != 0 ? b : c;
            // The type comes from both branches, the value from one: "1 ? -1 : 0u" is unsigned and
            // so a very large number. An error in the branch that was not picked is dropped.
            picked.isUnsigned = b.isUnsigned || c.isUnsigned;
            picked.error = picked.error || cond.error;
            m_values.back() = picked;
            return true;
        }
        if (m_values.size() < 2) {
            return false;
        }
        CValue b = m_values.back();
        m_values.pop_back();
        m_values.back() = Binary(op, m_values.back(), b);
        return true;
    }

    std::vector<CValue> m_values;
    std::vector<EOp> m_ops;
    bool m_expectOperand = true;
};

// Decodes one character of a character constant's body; false when malformed.
bool NextChar(std::string_view& s, uint32_t& value, bool& fromEscape) {
    fromEscape = false;
    if (s.empty()) {
        return false;
    }
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c != '\\') {
        value = c;
        s.remove_prefix(1);
        return true;
    }
    fromEscape = true;
    if (s.size() < 2) {
        return false;
    }
    const char e = s[1];
    s.remove_prefix(2);
    switch (e) {
        case 'n':
            value = '\n';
            return true;
        case 't':
            value = '\t';
            return true;
        case 'v':
            value = '\v';
            return true;
        case 'b':
            value = '\b';
            return true;
        case 'r':
            value = '\r';
            return true;
        case 'f':
            value = '\f';
            return true;
        case 'a':
            value = '\a';
            return true;
        case 'e':
        case 'E':
            value = 27;
            return true;
        case 'x': {
            value = 0;
            size_t n = 0;
            while (!s.empty() && std::isxdigit(static_cast<unsigned char>(s[0]))) {
                const char h = s[0];
                // Setting bit 0x20 turns a letter to lower case, so 'B' and 'b' both give 11. The
                // value is 32 bits wide, and with more than eight hex digits the leading ones are
                // shifted out.
                value =
                    value * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                s.remove_prefix(1);
                ++n;
            }
            return n > 0;
        }
        case 'u':
        case 'U': {
            // These escapes take a fixed number of digits, 4 or 8, and fail with fewer; \x above
            // takes as many as follow.
            const size_t n = e == 'u' ? 4 : 8;
            if (s.size() < n) {
                return false;
            }
            value = 0;
            for (size_t i = 0; i < n; ++i) {
                const char h = s[i];
                if (!std::isxdigit(static_cast<unsigned char>(h))) {
                    return false;
                }
                value =
                    value * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            s.remove_prefix(n);
            return true;
        }
        default:
            if (e >= '0' && e <= '7') {
                value = static_cast<uint32_t>(e - '0');
                // An octal escape has at most three digits, the first already taken. "\1234" is
                // therefore the character with value 83 followed by '4'.
                for (int i = 0; i < 2 && !s.empty() && s[0] >= '0' && s[0] <= '7'; ++i) {
                    value = value * 8 + static_cast<uint32_t>(s[0] - '0');
                    s.remove_prefix(1);
                }
                return true;
            }
            value = static_cast<unsigned char>(e);  // \\ \' \" \? and unknown escapes
            return true;
    }
}

}  // namespace

// Saves the current definition of a name so that Pop can bring it back. Having no definition is
// saved too, as a null pointer, and the stack holds pointers, so a saved macro has to outlive its
// entry.
void CMacroScope::Push(const std::string& name) {
    ++m_pushPops;
    const uint32_t id = InternName(name);
    m_pushed[id].push_back(Find(id));
}

void CMacroScope::Pop(const std::string& name) {
    ++m_pushPops;
    auto it = m_pushed.find(InternName(name));
    // A Pop without a matching Push leaves the definition alone, but has already been counted.
    if (it == m_pushed.end() || it->second.empty()) {
        return;
    }
    const CMacro* saved = it->second.back();
    it->second.pop_back();
    Set(it->first, saved);
}

// Reads a preprocessor number as an integer, or returns false if it is none, leaving the outputs
// untouched. Digits are read up to the first character that cannot be one, and the rest must be a
// known suffix; "1.5" fails that way with ".5".
bool ParseInteger(std::string_view text, uint64_t& value, bool& isUnsigned) {
    std::string digits;
    std::string_view s = text;
    // Digit separators are dropped first, so 1'000 reads as 1000. The copy is made only when one
    // is present.
    if (text.find('\'') != std::string_view::npos) {
        for (char c : text) {
            if (c != '\'') {
                digits += c;
            }
        }
        s = digits;
    }
    int base = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
        base = 2;
        s.remove_prefix(2);
    } else if (s.size() >= 1 && s[0] == '0') {
        // The leading 0 is not removed, so plain "0" still has a digit to read.
        base = 8;
    }
    uint64_t v = 0;
    bool overflow = false;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            d = (c | 0x20) - 'a' + 10;
        } else {
            break;
        }
        // The loop takes decimal digits in every base, so one too large for the base ends up here:
        // 09 and 0b12 are refused, not cut short.
        if (d >= base) {
            return false;
        }
        // Wraps as the compiler's value does; the overflow makes the number unsigned.
        uint64_t product = 0;
        uint64_t next = 0;
        const bool productOverflows =
            __builtin_mul_overflow(v, static_cast<uint64_t>(base), &product);
        // The addition must stay on the left of ||, because it also writes next, which would be
        // skipped if the product's overflow were tested first.
        if (__builtin_add_overflow(product, static_cast<uint64_t>(d), &next) || productOverflows) {
            overflow = true;
        }
        v = next;
    }
    // Catches an empty text and a bare "0x" or "0b". Base 8 cannot get here without a digit, since
    // its leading 0 was kept.
    if (i == 0 && base != 8) {
        return false;
    }
    std::string suffix;
    for (; i < s.size(); ++i) {
        suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
    }
    static const char* const kSuffixes[] = {"",    "u",   "l", "ul", "lu", "ll",
                                            "ull", "llu", "z", "uz", "zu"};
    bool known = false;
    for (const char* k : kSuffixes) {
        if (suffix == k) {
            known = true;
        }
    }
    // "lL" and "Ll" are not suffixes, but checking case is not worth it for #if.
    if (!known) {
        return false;
    }
    value = v;
    // A value too large for int64_t becomes unsigned even without a 'u', so 0xFFFFFFFFFFFFFFFF
    // stays a large positive number instead of reading as -1.
    isUnsigned = suffix.find('u') != std::string::npos || overflow ||
                 v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return true;
}

bool ParseCharacter(std::string_view text, int64_t& value) {
    const size_t quote = text.find('\'');
    // The size check asks for at least one character between the quotes, and for a closing quote
    // that is not the opening one.
    if (quote == std::string_view::npos || text.size() < quote + 3 || text.back() != '\'') {
        return false;
    }
    const std::string_view prefix = text.substr(0, quote);
    std::string_view body = text.substr(quote + 1, text.size() - quote - 2);
    std::vector<uint32_t> chars;
    while (!body.empty()) {
        uint32_t c = 0;
        bool escaped = false;
        if (!NextChar(body, c, escaped)) {
            return false;
        }
        chars.push_back(c);
    }
    if (chars.empty()) {
        return false;
    }
    if (prefix.empty()) {
        // Narrow: bytes folded into an int; a single one is a (signed) char.
        uint32_t folded = 0;
        for (uint32_t c : chars) {
            // Each further character moves the earlier ones up a byte: 'ab' is 0x61 * 256 + 0x62 =
            // 24930. Past four characters the first ones fall out of the 32 bits.
            folded = (folded << 8) | (c & 0xff);
        }
        // A single character is extended from 8 bits, so '\xff' is -1, while several are taken as
        // one 32-bit int.
        value = chars.size() == 1 ? static_cast<int64_t>(static_cast<int8_t>(folded & 0xff))
                                  : static_cast<int64_t>(static_cast<int32_t>(folded));
        return true;
    }
    // A prefixed constant takes the value of its last character, cut to the width of its type. The
    // final else is reached by the prefixes not named above and treats them as 8 bits wide and
    // unsigned.
    const uint32_t last = chars.back();
    if (prefix == "L") {
        value = static_cast<int32_t>(last);
    } else if (prefix == "u") {
        value = static_cast<uint16_t>(last);
    } else if (prefix == "U") {
        value = last;
    } else {
        value = static_cast<uint8_t>(last);
    }
    return true;
}

// Expansion can grow exponentially with the macros' nesting; past the budgets it fails.
bool CExpander::Spend(size_t tokens) {
    m_produced += tokens;
    m_producedInRun += tokens;
    if (m_produced <= kMaxTokens && m_producedInRun <= m_budget) {
        return true;
    }
    m_budgetSpent = true;
    return false;
}

// Starts the per-directive state anew. Tokens from earlier expansions must no longer be used after
// this, because their text may point into m_scratch and their hide set numbers into the table
// cleared here.
void CExpander::ResetScratch() {
    // Stands before the early return, since tokens may have been counted although nothing was
    // stored.
    m_produced = 0;
    // Most directives make no spelling and no hide set: then there is nothing to drop.
    if (m_scratch.empty() && m_hideSets.size() == 1 && m_addCache.empty() && m_unionCache.empty()) {
        return;
    }
    m_scratch.clear();
    // Hide set 0 must be the empty set: new tokens start with 0 and Union tests for it. The table
    // is therefore set back to one empty entry, and the index to match.
    m_hideSets.assign(1, {});
    m_hideSetIndex.clear();
    m_hideSetIndex.emplace(std::vector<uint32_t>{}, 0);
    m_addCache.clear();
    m_unionCache.clear();
    m_produced = 0;
}

// The returned view points into the stored string, so m_scratch has to be a container that keeps
// its elements in place while it grows; short strings keep their text inside the object.
std::string_view CExpander::Store(std::string text) {
    m_scratch.push_back(std::move(text));
    return m_scratch.back();
}

// Gives equal sets the same number, so sets can be compared by index. The ids must arrive sorted,
// as the lookup key, InHideSet and the set operations depend on that order.
uint32_t CExpander::Intern(std::vector<uint32_t> ids) {
    auto it = m_hideSetIndex.find(ids);
    if (it != m_hideSetIndex.end()) {
        return it->second;
    }
    const uint32_t index = static_cast<uint32_t>(m_hideSets.size());
    m_hideSets.push_back(ids);
    m_hideSetIndex.emplace(std::move(ids), index);
    return index;
}

uint32_t CExpander::AddToHideSet(uint32_t set, uint32_t id) {
    const uint64_t key = (static_cast<uint64_t>(set) << 32) | id;
    auto cached = m_addCache.find(key);
    if (cached != m_addCache.end()) {
        return cached->second;
    }
    uint32_t result = set;
    if (!InHideSet(set, id)) {
        // A copy, because Intern may grow m_hideSets and must not change the set that other tokens
        // still refer to. Adding 5 to {3, 9} puts it at its sorted place and gives {3, 5, 9}.
        std::vector<uint32_t> ids = m_hideSets[set];
        ids.insert(std::upper_bound(ids.begin(), ids.end(), id), id);
        result = Intern(std::move(ids));
    }
    m_addCache.emplace(key, result);
    return result;
}

uint32_t CExpander::Union(uint32_t a, uint32_t b) {
    if (a == 0 || a == b) {
        return b;
    }
    if (b == 0) {
        return a;
    }
    // Both numbers are packed into one key, so (a, b) and (b, a) are cached apart, though both
    // lead to the same interned set.
    const uint64_t key = (static_cast<uint64_t>(a) << 32) | b;
    auto cached = m_unionCache.find(key);
    if (cached != m_unionCache.end()) {
        return cached->second;
    }
    std::vector<uint32_t> ids;
    std::set_union(m_hideSets[a].begin(), m_hideSets[a].end(), m_hideSets[b].begin(),
                   m_hideSets[b].end(), std::back_inserter(ids));
    const uint32_t result = Intern(std::move(ids));
    m_unionCache.emplace(key, result);
    return result;
}

uint32_t CExpander::Intersect(uint32_t a, uint32_t b) {
    if (a == b) {
        return a;
    }
    std::vector<uint32_t> ids;
    std::set_intersection(m_hideSets[a].begin(), m_hideSets[a].end(), m_hideSets[b].begin(),
                          m_hideSets[b].end(), std::back_inserter(ids));
    return Intern(std::move(ids));
}

bool CExpander::InHideSet(uint32_t set, uint32_t id) const {
    const auto& ids = m_hideSets[set];
    return std::binary_search(ids.begin(), ids.end(), id);
}

bool CExpander::IsDefinedName(const CPPToken& token) const {
    const std::string_view name = token.text;
    if (m_macros.Find(token.id) != nullptr || IsDynamicName(name)) {
        return true;
    }
    if (name == "__has_include" || name == "__has_include_next") {
        return true;
    }
    CFeatureQueries::EQuery query;
    // These names count as defined only if the feature tables say so, which matches the test
    // EvaluateCondition makes before it answers them.
    return QueryOf(name, query) && m_features.tables[query].defined;
}

// Joins the tokens from first up to but not including last, with one blank where F_SPACE marks a
// gap. A gap before the first token is left out, so a header name does not begin with a blank.
std::string CExpander::Spell(const std::vector<CXToken>& tokens, size_t first, size_t last) {
    std::string out;
    for (size_t i = first; i < last && i < tokens.size(); ++i) {
        if (i > first && (tokens[i].token.flags & F_SPACE) != 0) {
            out += ' ';
        }
        out.append(tokens[i].token.text);
    }
    return out;
}

// Appends the expansion of a line to out without clearing it first, so callers that want the
// result alone must pass an empty vector. ifMode keeps the operands of "defined" and the __has_
// queries unexpanded.
bool CExpander::Expand(const CPPToken* tokens, size_t count, bool ifMode,
                       std::vector<CXToken>& out) {
    // Expansion never calls Expand again, so one stack serves every directive.
    std::vector<CXToken>& stack = m_stack;
    // A failed expansion can leave tokens behind, so the shared stack is emptied before use.
    stack.clear();
    stack.reserve(count);
    for (size_t i = count; i-- > 0;) {
        stack.push_back({tokens[i], 0});
    }
    return ExpandStack(stack, ifMode, out, 0);
}

// Reached only when the macro table has no entry for the name, so a definition in the source takes
// precedence. The result keeps the flags and hide set of the name it replaces.
bool CExpander::DynamicName(const CXToken& name, std::vector<CXToken>& out) {
    const std::string_view n = name.token.text;
    if (!IsDynamicName(n)) {
        return false;
    }
    CXToken t = name;
    if (n == "__LINE__" || n == "__COUNTER__" || n == "__INCLUDE_LEVEL__") {
        long long v = m_line;
        if (n == "__COUNTER__") {
            // Each use moves the shared counter on, so expanding the same line twice gives
            // different numbers. Without a counter the value is 0.
            v = m_counter != nullptr ? (*m_counter)++ : 0;
        } else if (n == "__INCLUDE_LEVEL__") {
            v = m_level;
        }
        t.token.kind = T_NUMBER;
        t.token.text = Store(std::to_string(v));
    } else {
        std::string text = "\"";
        if (n == "__DATE__") {
            // Date and time are fixed texts, which keeps the result of an expansion the same from
            // one run to the next.
            text += "Jan  1 1970";
        } else if (n == "__TIME__") {
            text += "00:00:00";
        } else if (n == "__TIMESTAMP__") {
            text += "Thu Jan  1 00:00:00 1970";
        } else {
            text += m_file;
        }
        text += '"';
        t.token.kind = T_STRING;
        t.token.text = Store(std::move(text));
    }
    out.push_back(t);
    return true;
}

bool CExpander::ExpandList(const std::vector<CXToken>& input, bool ifMode,
                           std::vector<CXToken>& out, int depth) {
    // Arguments within arguments recurse through ExpandStack, ExpandFunction and Substitute back
    // to here. The limit bounds how much call stack deeply nested calls can take.
    if (depth > kMaxArgumentDepth) {
        return false;
    }
    // An argument gets a stack of its own, so a function-like name at its end cannot see a '('
    // that follows the call.
    std::vector<CXToken> stack(input.rbegin(), input.rend());
    return ExpandStack(stack, ifMode, out, depth);
}

// The tokens to expand are on stack, the first at the back.
bool CExpander::ExpandStack(std::vector<CXToken>& stack, bool ifMode, std::vector<CXToken>& out,
                            int depth) {
    // Each pass settles one token: it goes to out for good or is replaced by a macro's result on
    // the stack and scanned again. With A defined as B and B as A, A becomes B with {A} hidden,
    // then A with {A, B} hidden, which is written out and ends the chain.
    while (!stack.empty()) {
        CXToken t = stack.back();
        stack.pop_back();
        if (t.token.kind != T_IDENT) {
            if (t.token.kind != T_PLACEMARKER) {
                out.push_back(t);
            }
            continue;
        }
        const std::string_view name = t.token.text;
        if (ifMode && name == "defined") {
            // The operand is a name to ask about, never expanded.
            out.push_back(t);
            const bool paren = !stack.empty() && Is(stack.back(), "(");
            // Three tokens are '(', the name and ')'. They are copied without a check, as
            // EvaluateCondition tests the form later.
            const size_t take = paren ? 3 : 1;
            for (size_t i = 0; i < take && !stack.empty(); ++i) {
                out.push_back(stack.back());
                stack.pop_back();
            }
            continue;
        }
        const CMacro* macro = m_macros.Find(t.token.id);
        // The macro lookup comes first, so a query name that the source defines as a macro is
        // expanded like any other.
        if (ifMode && macro == nullptr && IsQueryName(name)) {
            out.push_back(t);
            if (!stack.empty() && Is(stack.back(), "(")) {
                int level = 0;
                while (!stack.empty()) {
                    CXToken a = stack.back();
                    stack.pop_back();
                    out.push_back(a);
                    if (Is(a, "(")) {
                        ++level;
                    } else if (Is(a, ")") && --level == 0) {
                        // Stops after the ')' that balances the first '('. What follows is
                        // expanded as usual.
                        break;
                    }
                }
            }
            continue;
        }
        if (macro == nullptr) {
            if (!DynamicName(t, out)) {
                out.push_back(t);
            }
            continue;
        }
        // The name came out of this macro's own expansion. Its hide set goes with it to out, so it
        // stays unexpanded even when it is scanned again as part of an argument.
        if (InHideSet(t.hideSet, macro->id)) {
            out.push_back(t);
            continue;
        }
        if (!macro->functionLike) {
            const uint32_t hs = AddToHideSet(t.hideSet, macro->id);
            // Charged before the tokens are pushed, so the stack does not grow beyond the budget
            // first.
            if (!Spend(macro->body.size())) {
                return false;
            }
            for (size_t i = macro->body.size(); i-- > 0;) {
                CXToken b{macro->body[i], hs};
                if (i == 0) {
                    // The first token takes over the name's flags, so the gap before the name
                    // stays and not the one from the definition.
                    b.token.flags = t.token.flags;
                }
                stack.push_back(b);
            }
            continue;
        }
        // A function-like name without '(' is an ordinary identifier. The stack also holds the
        // rest of the line, so a name produced by one macro can pair with a '(' written after it:
        // with G defined as F, "G (1)" calls F.
        if (stack.empty() || !Is(stack.back(), "(")) {
            out.push_back(t);
            continue;
        }
        if (!ExpandFunction(*macro, t, stack, ifMode, depth)) {
            return false;
        }
    }
    return true;
}

// Collects the arguments of a call from the stack, substitutes them into the body and pushes the
// result back to be scanned. The caller has checked that '(' is next. False means there is no
// closing parenthesis, a wrong number of arguments, or a limit passed.
bool CExpander::ExpandFunction(const CMacro& macro, const CXToken& name,
                               std::vector<CXToken>& stack, bool ifMode, int depth) {
    stack.pop_back();  // "("
    std::vector<std::vector<CXToken>> args(1);
    const size_t named = macro.params.size();
    int level = 0;
    CXToken rparen;
    for (;;) {
        if (stack.empty()) {
            return false;  // no closing parenthesis on the line
        }
        CXToken a = stack.back();
        stack.pop_back();
        if (!Spend(1)) {
            return false;
        }
        if (Is(a, "(")) {
            ++level;
        } else if (Is(a, ")")) {
            if (level == 0) {
                rparen = a;
                break;
            }
            // Parentheses inside an argument are kept as part of it, so after this the token is
            // added below like the rest.
            --level;
        } else if (Is(a, ",") && level == 0 && !(macro.variadic && args.size() == named)) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(a);
    }
    if (named == 0) {
        // "f()" leaves one empty list, which a macro without parameters takes as no arguments. For
        // a macro with one parameter the same list is its empty argument.
        if (args.size() != 1 || !args[0].empty()) {
            return false;
        }
        args.clear();
    } else if (args.size() < named) {
        if (!(macro.variadic && args.size() == named - 1)) {
            return false;
        }
        // The variadic part may be left out: f(1) for f(a, ...) gets an empty second argument, so
        // from here on there is one list per parameter, as Substitute needs.
        args.emplace_back();
    } else if (args.size() > named) {
        return false;
    }
    // Only macros hidden for both the name and the ')' stay hidden, plus this one. With f(a) as
    // a*g and g(a) as f(a), the text f(2)(9) first gives 2*g with f hidden in g. The "(9)" comes
    // from outside, so f is free again in g's result and the end is 2*9*g.
    const uint32_t hs = AddToHideSet(Intersect(name.hideSet, rparen.hideSet), macro.id);
    std::vector<CXToken> result;
    if (!Substitute(macro, args, hs, ifMode, depth, result)) {
        return false;
    }
    if (!Spend(result.size())) {
        return false;
    }
    if (!result.empty()) {
        result.front().token.flags = name.token.flags;
    }
    for (size_t i = result.size(); i-- > 0;) {
        stack.push_back(result[i]);
    }
    return true;
}

// Works on the argument as written, before expansion. A gap of whatever length between tokens
// becomes one blank, and a gap before the first is dropped.
CXToken CExpander::Stringize(const std::vector<CXToken>& arg, uint32_t hideSet) {
    std::string text = "\"";
    bool first = true;
    for (const CXToken& t : arg) {
        if (t.token.kind == T_PLACEMARKER) {
            continue;
        }
        if (!first && (t.token.flags & F_SPACE) != 0) {
            text += ' ';
        }
        first = false;
        const bool literal = t.token.kind == T_STRING || t.token.kind == T_CHAR;
        for (char c : t.token.text) {
            // Quotes and backslashes are escaped only inside string and character literals. The
            // argument "a\n", quotes included, becomes "\"a\\n\"".
            if (literal && (c == '"' || c == '\\')) {
                text += '\\';
            }
            text += c;
        }
    }
    text += '"';
    CXToken out;
    out.token.kind = T_STRING;
    out.token.text = Store(std::move(text));
    out.hideSet = hideSet;
    return out;
}

// Joins two spellings and lexes the text again, so x and 1 become the single name x1. If the text
// does not form one token, the several tokens it splits into are all appended.
bool CExpander::Paste(const CXToken& left, const CXToken& right, std::vector<CXToken>& out) {
    // Stored before lexing because the new tokens point into this text.
    const std::string_view text =
        Store(std::string(left.token.text) + std::string(right.token.text));
    const char* p = text.data();
    const char* end = p + text.size();
    bool firstToken = true;
    while (p < end) {
        CXToken t;
        p = LexToken(p, end, t.token);
        t.token.flags = firstToken ? left.token.flags : 0;
        if (t.token.kind == T_IDENT) {
            // The joined name needs its id, since macros are looked up by id when the result is
            // scanned again.
            t.token.id = InternName(t.token.text);
        }
        firstToken = false;
        out.push_back(t);
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
    }
    return true;
}

// Builds the replacement of a call from the body and its arguments, which must be one list per
// parameter. Parameters beside # or ## are used as written and others fully expanded first; the
// result is not scanned here but by the caller's loop.
bool CExpander::Substitute(const CMacro& macro, std::vector<std::vector<CXToken>>& args,
                           uint32_t hideSet, bool ifMode, int depth, std::vector<CXToken>& result) {
    const int va = macro.variadic ? static_cast<int>(macro.params.size()) - 1 : -1;
    const bool vaEmpty = va >= 0 && args[static_cast<size_t>(va)].empty();
    std::vector<CPPToken> withVaOpt;
    if (macro.variadic) {
        withVaOpt = ResolveVaOpt(macro, vaEmpty);
    }
    const std::vector<CPPToken>& body = macro.variadic ? withVaOpt : macro.body;
    std::vector<std::vector<CXToken>> expanded(args.size());
    std::vector<bool> isExpanded(args.size(), false);
    // An empty argument becomes a placemarker, so that ## finds an operand on both sides and the
    // list returned is not empty.
    auto raw = [&](int p) {
        std::vector<CXToken> a = args[static_cast<size_t>(p)];
        if (a.empty()) {
            CXToken mark;
            mark.token.kind = T_PLACEMARKER;
            a.push_back(mark);
        }
        return a;
    };
    for (size_t i = 0; i < body.size(); ++i) {
        const CPPToken& tok = body[i];
        const int p = tok.kind == T_IDENT ? ParamIndex(macro, tok.text) : -1;
        const bool nextIsPaste = i + 1 < body.size() && body[i + 1].text == "##";
        // A # before a parameter takes both tokens. Before something else it falls through and is
        // copied as an ordinary token.
        if (macro.functionLike && tok.text == "#" && tok.kind == T_PUNCT && i + 1 < body.size()) {
            const int q = body[i + 1].kind == T_IDENT ? ParamIndex(macro, body[i + 1].text) : -1;
            if (q >= 0) {
                CXToken s = Stringize(args[static_cast<size_t>(q)], 0);
                s.token.flags = tok.flags;
                result.push_back(s);
                ++i;
                continue;
            }
        }
        if (tok.text == "##" && tok.kind == T_PUNCT) {
            if (i + 1 >= body.size()) {
                continue;
            }
            // Consumes the right operand along with the ##. The left one is the last token in
            // result, so a ## b ## c is joined from left to right.
            const CPPToken& rightTok = body[++i];
            const int q = rightTok.kind == T_IDENT ? ParamIndex(macro, rightTok.text) : -1;
            if (q >= 0 && q == va && !result.empty() && Is(result.back(), ",")) {
                // GNU: ", ## __VA_ARGS__" drops the comma when there are no arguments.
                if (vaEmpty) {
                    result.pop_back();
                } else {
                    for (const CXToken& a : args[static_cast<size_t>(q)]) {
                        result.push_back(a);
                    }
                }
                continue;
            }
            std::vector<CXToken> right;
            if (q >= 0) {
                right = raw(q);
            } else {
                right.push_back({rightTok, 0});
            }
            // An empty left operand leaves the right one as it is, and the test below does the
            // same the other way round. Two empty operands leave one placemarker for a further ##
            // to use.
            if (result.empty() || result.back().token.kind == T_PLACEMARKER) {
                if (!result.empty()) {
                    result.pop_back();
                }
                result.insert(result.end(), right.begin(), right.end());
                continue;
            }
            if (right.front().token.kind == T_PLACEMARKER) {
                continue;
            }
            CXToken left = result.back();
            result.pop_back();
            // Only the tokens that touch are joined: with x as "p q" and y as "r s", x ## y gives
            // p, qr and s.
            Paste(left, right.front(), result);
            result.insert(result.end(), right.begin() + 1, right.end());
            continue;
        }
        if (p >= 0) {
            if (nextIsPaste) {
                std::vector<CXToken> a = raw(p);
                if (!a.empty()) {
                    a.front().token.flags = tok.flags;
                }
                result.insert(result.end(), a.begin(), a.end());
                continue;
            }
            const size_t pi = static_cast<size_t>(p);
            // An argument is expanded at its first plain use and then reused. One that holds
            // __COUNTER__ therefore counts once even if the body names the parameter twice, and
            // one used only with # or ## is not expanded.
            if (!isExpanded[pi]) {
                if (!ExpandList(args[pi], ifMode, expanded[pi], depth + 1)) {
                    return false;
                }
                isExpanded[pi] = true;
            }
            const size_t start = result.size();
            result.insert(result.end(), expanded[pi].begin(), expanded[pi].end());
            if (start < result.size()) {
                result[start].token.flags = tok.flags;
            }
            continue;
        }
        result.push_back({tok, 0});
    }
    // Drops the placemarkers in place, as they must not leave this function, and adds the call's
    // hide set to the tokens that stay. Those from arguments keep their own hidden names as well.
    size_t kept = 0;
    for (CXToken& t : result) {
        if (t.token.kind == T_PLACEMARKER) {
            continue;
        }
        t.hideSet = Union(t.hideSet, hideSet);
        result[kept++] = t;
    }
    result.resize(kept);
    return true;
}

// Returns whether the line could be evaluated and puts the answer in value, which is left
// untouched on failure. Each turn of the loop hands the evaluator one operand or operator, where a
// whole "defined(X)" or query counts as one operand.
bool CExpander::EvaluateCondition(const CPPToken* tokens, size_t count, CIncludeProbe& probe,
                                  bool& value) {
    std::vector<CXToken>& x = m_condition;
    x.clear();
    if (!Expand(tokens, count, true, x)) {
        return false;
    }
    // One evaluator per thread, reset for each line, so its stacks are not made anew.
    static thread_local CEvaluator eval;
    eval.Reset();
    for (size_t i = 0; i < x.size(); ++i) {
        const CPPToken& t = x[i].token;
        switch (t.kind) {
            case T_NUMBER: {
                CValue v;
                if (!ParseInteger(t.text, v.bits, v.isUnsigned) || !eval.Operand(v)) {
                    return false;
                }
                break;
            }
            case T_CHAR: {
                int64_t c = 0;
                if (!ParseCharacter(t.text, c) || !eval.Operand(Signed(c))) {
                    return false;
                }
                break;
            }
            case T_PUNCT:
                if (!eval.Punct(t.text)) {
                    return false;
                }
                break;
            case T_IDENT: {
                const std::string_view name = t.text;
                CFeatureQueries::EQuery query;
                // Stays a signed 0 unless a branch below sets it: identifiers left over after
                // expansion count as 0 in #if.
                CValue v;
                if (name == "defined") {
                    size_t at = i + 1;
                    const bool paren = at < x.size() && Is(x[at], "(");
                    if (paren) {
                        ++at;
                    }
                    if (at >= x.size() || x[at].token.kind != T_IDENT) {
                        return false;
                    }
                    v = Signed(IsDefinedName(x[at].token) ? 1 : 0);
                    if (paren) {
                        ++at;
                        if (at >= x.size() || !Is(x[at], ")")) {
                            return false;
                        }
                    }
                    // Points at the last token used, the ')' or the bare name, and the loop's
                    // increment goes on from there.
                    i = at;
                } else if (name == "__has_include" || name == "__has_include_next") {
                    size_t at = i + 1;
                    if (at >= x.size() || !Is(x[at], "(")) {
                        return false;
                    }
                    size_t close = at + 1;
                    int level = 0;
                    for (; close < x.size(); ++close) {
                        if (Is(x[close], "(")) {
                            ++level;
                        } else if (Is(x[close], ")")) {
                            if (level == 0) {
                                break;
                            }
                            --level;
                        }
                    }
                    // Refuses a query without its closing parenthesis and one with nothing inside,
                    // so operand below has a first and a last token.
                    if (close >= x.size() || close == at + 1) {
                        return false;
                    }
                    std::vector<CXToken> operand(x.begin() + static_cast<long>(at) + 1,
                                                 x.begin() + static_cast<long>(close));
                    // The operand was left unexpanded so far. One that starts with a name is
                    // expanded now, as in "__has_include(HEADER)" with HEADER defined as "x.h",
                    // and must leave at least one token.
                    if (operand.front().token.kind == T_IDENT) {
                        std::vector<CPPToken> plain;
                        for (const CXToken& o : operand) {
                            plain.push_back(o.token);
                        }
                        // Expand appends, so the unexpanded tokens have to go first; plain holds
                        // copies of them.
                        operand.clear();
                        if (!Expand(plain.data(), plain.size(), false, operand) ||
                            operand.empty()) {
                            return false;
                        }
                    }
                    std::string header;
                    bool angle = false;
                    const CPPToken& first = operand.front().token;
                    if (first.kind == T_STRING && first.text.size() >= 2 && first.text[0] == '"') {
                        header = std::string(first.text.substr(1, first.text.size() - 2));
                    } else if (first.kind == T_HEADER) {
                        header = std::string(first.text.substr(1, first.text.size() - 2));
                        angle = true;
                    } else if (Is(operand.front(), "<") && Is(operand.back(), ">")) {
                        header = Spell(operand, 1, operand.size() - 1);
                        angle = true;
                    } else {
                        return false;
                    }
                    v = Signed(probe.HasInclude(header, angle, name == "__has_include_next") ? 1
                                                                                             : 0);
                    i = close;
                } else if (QueryOf(name, query) && m_features.tables[query].defined) {
                    size_t at = i + 1;
                    if (at >= x.size() || !Is(x[at], "(")) {
                        return false;
                    }
                    std::string asked;
                    size_t close = at + 1;
                    for (; close < x.size() && !Is(x[close], ")"); ++close) {
                        // Spellings are joined without blanks, so "gnu :: unused" is asked as
                        // "gnu::unused".
                        asked.append(x[close].token.text);
                    }
                    if (close >= x.size() || asked.empty()) {
                        return false;
                    }
                    const bool attribute = query == CFeatureQueries::HAS_ATTRIBUTE ||
                                           query == CFeatureQueries::HAS_CPP_ATTRIBUTE ||
                                           query == CFeatureQueries::HAS_C_ATTRIBUTE;
                    if (attribute) {
                        asked = CFeatureQueries::Normalise(asked);
                    }
                    v = Signed(m_features.Answer(query, asked));
                    i = close;
                } else if (m_cxx && (name == "true" || name == "false")) {
                    v = Signed(name == "true" ? 1 : 0);
                }
                if (!eval.Operand(v)) {
                    return false;
                }
                break;
            }
            default:
                return false;  // strings and stray characters have no value in #if
        }
    }
    CValue result;
    // An error that reached the final value fails the line, while one in a branch that was not
    // picked has been dropped on the way.
    if (!eval.Finish(result) || result.error) {
        return false;
    }
    value = result.bits != 0;
    return true;
}

}  // namespace exact
