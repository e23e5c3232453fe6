/*
 * Evaluates the integer expressions of #if and #elif, holds the macro values they use, and tracks
 * which branches are skipped. The evaluator climbs by operator precedence with one token of
 * look-ahead: m_token is the next unread token, and Advance replaces it once it is used.
 * Identifiers are looked up as ready values in a CMacroTable rather than expanded as text. A
 * failure travels up as valid being false. CConditionalState stands apart: it takes each outcome
 * as a bool and knows nothing of expressions.
 */
#include "scan/conditional_expression.h"

#include <cstring>

#include "platform/char_class.h"
#include "scan/char_source.h"
#include "scan/tokenizer.h"

namespace {

struct COperator {
    int32_t kind;
    int level;
    int arity;
};

// Lower levels bind more loosely. Shifts, '?:', ',' and compound assignments are absent on
// purpose: an expression ends in front of them.
//
//   level 0  =        level 4  ^            level 8  + -
//   level 1  ||       level 5  &            level 9  * / %
//   level 2  &&       level 6  == !=        level 10 unary ! ~ - +
//   level 3  |        level 7  < <= > >=
constexpr COperator kOperators[] = {
    {TK_ASSIGN, 0, 2}, {TK_OR, 1, 2},      {TK_AND, 2, 2},  {TK_BAR, 3, 2},    {TK_CARET, 4, 2},
    {TK_AMP, 5, 2},    {TK_EQ, 6, 2},      {TK_NE, 6, 2},   {TK_LT, 7, 2},     {TK_LE, 7, 2},
    {TK_GT, 7, 2},     {TK_GE, 7, 2},      {TK_PLUS, 8, 2}, {TK_MINUS, 8, 2},  {TK_STAR, 9, 2},
    {TK_SLASH, 9, 2},  {TK_PERCENT, 9, 2}, {TK_NOT, 10, 1}, {TK_TILDE, 10, 1}, {TK_MINUS, 10, 1},
    {TK_PLUS, 10, 1},
};

// The operand of a unary operator is read with this as minLevel. No binary operator lies above 10,
// so the operand ends in front of any of them: -1 + 2 is (-1) + 2 = 1.
constexpr int kUnaryLevel = 10;

bool StartsOperand(int32_t kind) {
    return kind == TK_IDENTIFIER || kind == TK_INTEGER || kind == TK_FLOAT || kind == TK_LPAREN;
}

bool IsUnaryOperator(int32_t kind) {
    return GetPrecedence(kind, 1) >= 0;
}

// Arithmetic is done in uint32_t, where overflow wraps, and brought back here; in int32_t it would
// be undefined behaviour. 2147483647 + 1 comes out as -2147483648.
int32_t Wrap(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The bytes of a string as a character source, so that definition values go through the
// same tokenizer as file text.
class CStringCharSource final : public CCharSource {
public:
    // Keeps a view and no copy, so the text must outlive the source.
    explicit CStringCharSource(std::string_view text) : m_text(text) {}

    int GetChar() override {
        if (m_position >= m_text.size()) {
            return -1;
        }
        // The cast makes byte 0xFF come out as 255; as a negative char it could be taken for the
        // -1 that marks the end.
        return static_cast<unsigned char>(m_text[m_position++]);
    }
    void UngetChar(int ch) override {
        if (ch != -1 && m_position > 0) {
            --m_position;
        }
    }
    char* ReadLine(char* buffer, int size) override {
        if (size <= 0 || m_position >= m_text.size()) {
            return nullptr;
        }
        size_t count = 0;
        while (count + 1 < static_cast<size_t>(size) && m_position < m_text.size()) {
            char c = m_text[m_position++];
            buffer[count++] = c;
            if (c == '\n') {
                break;
            }
        }
        buffer[count] = '\0';
        return buffer;
    }
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    int Seek(int64_t position) override {
        if (position < 0 || static_cast<size_t>(position) > m_text.size()) {
            return 1;
        }
        m_position = static_cast<size_t>(position);
        return 0;
    }
    const char* GetPath() override { return ""; }

private:
    std::string_view m_text;
    size_t m_position = 0;
};

}  // namespace

// The class must declare m_ownNames before m_names: members are initialised in declaration order,
// and m_names takes its pointer from the other.
CMacroTable::CMacroTable()
    : m_ownNames(std::make_unique<CNameTable>()), m_names(m_ownNames.get()) {}

CMacroTable::CMacroTable(CNameTable* names) : m_names(names) {}

CMacroTable::CMacroTable(std::initializer_list<std::pair<std::string_view, ExprValue>> entries)
    : CMacroTable() {
    for (const auto& [name, value] : entries) {
        Define(name, value);
    }
}

// A definition is live only while its generation equals the table's. An id below zero or past the
// end counts as undefined. The result points into m_entries, so a DefineId that grows the vector
// can leave it dangling.
const ExprValue* CMacroTable::FindId(int32_t id) const {
    ++m_lookups;
    if (id < 0 || static_cast<size_t>(id) >= m_entries.size()) {
        return nullptr;
    }
    const CEntry& entry = m_entries[static_cast<size_t>(id)];
    return entry.generation == m_generation ? &entry.value : nullptr;
}

void CMacroTable::DefineId(int32_t id, ExprValue value) {
    if (static_cast<size_t>(id) >= m_entries.size()) {
        m_entries.resize(static_cast<size_t>(id) + 1);
    }
    CEntry& entry = m_entries[static_cast<size_t>(id)];
    // The first live definition wins: defining A as 1 and then as 2 leaves 1, until Undefine or
    // Clear makes room for a new value.
    if (entry.generation != m_generation) {
        entry = {m_generation, value};
    }
}

const ExprValue* CMacroTable::Find(std::string_view name) const {
    return FindId(m_names->Find(name));
}

const ExprValue* CMacroTable::Find(const CToken& token) const {
    // A token that carries a number skips the search by text. The number must come from the name
    // table this object uses, or it would select another macro's entry.
    return token.name >= 0 ? FindId(token.name) : Find(std::string_view(token.text));
}

void CMacroTable::Define(std::string_view name, ExprValue value) {
    DefineId(m_names->Intern(name), value);
}

void CMacroTable::Define(const CToken& token, ExprValue value) {
    DefineId(token.name >= 0 ? token.name : m_names->Intern(token.text), value);
}

void CMacroTable::Undefine(const CToken& token) {
    UndefineNumber(token.name >= 0 ? token.name : m_names->Find(token.text));
}

void CMacroTable::UndefineNumber(int32_t id) {
    if (id >= 0 && static_cast<size_t>(id) < m_entries.size()) {
        // Generation 0 means undefined; Clear never leaves the table's own counter at 0, so the
        // entry can't come back to life.
        m_entries[static_cast<size_t>(id)].generation = 0;
    }
}

// Undefines everything by moving the counter on, so the usual cost doesn't grow with the number of
// entries.
void CMacroTable::Clear() {
    if (++m_generation == 0) {
        // After four billion clears the old generations come round again: forget them all.
        for (CEntry& entry : m_entries) {
            entry.generation = 0;
        }
        m_generation = 1;
    }
}

// The arity is part of the key because '-' and '+' have a row for each use. The -1 for an unlisted
// token also ends expressions: the lowest minLevel is -1, and an operator must lie above it to be
// applied.
int GetPrecedence(int32_t kind, int arity) {
    for (const COperator& op : kOperators) {
        if (op.kind == kind && op.arity == arity) {
            return op.level;
        }
    }
    return -1;
}

// Both operands are already evaluated, and every kind gives a value. Dividing by zero yields the
// left operand, so 7 / 0 is 7 and can't trap; '=' lands in the default case and also leaves the
// left operand as it is.
int32_t ApplyBinary(int32_t kind, int32_t left, int32_t right) {
    const uint32_t l = static_cast<uint32_t>(left);
    const uint32_t r = static_cast<uint32_t>(right);
    switch (kind) {
        case TK_OR:
            return (left != 0 || right != 0) ? 1 : 0;
        case TK_AND:
            return (left != 0 && right != 0) ? 1 : 0;
        case TK_BAR:
            return Wrap(l | r);
        case TK_CARET:
            return Wrap(l ^ r);
        case TK_AMP:
            return Wrap(l & r);
        case TK_EQ:
            return left == right ? 1 : 0;
        case TK_NE:
            return left != right ? 1 : 0;
        case TK_LT:
            return left < right ? 1 : 0;
        case TK_LE:
            return left <= right ? 1 : 0;
        case TK_GT:
            return left > right ? 1 : 0;
        case TK_GE:
            return left >= right ? 1 : 0;
        case TK_PLUS:
            return Wrap(l + r);
        case TK_MINUS:
            return Wrap(l - r);
        case TK_STAR:
            return Wrap(l * r);
        case TK_SLASH:
            // In 64 bits INT32_MIN / -1 cannot trap; the quotient wraps back to INT32_MIN.
            return right == 0 ? left : Wrap(static_cast<uint32_t>(int64_t{left} / right));
        case TK_PERCENT:
            return right == 0 ? left : Wrap(static_cast<uint32_t>(int64_t{left} % right));
        default:
            return left;
    }
}

// The flags choose the base, and reading stops at the first character that isn't a digit in it,
// which drops suffixes: "0x1FUL" gives 1 * 16 + 15 = 31. Values wrap at 32 bits, so 0xFFFFFFFF
// becomes -1.
int32_t ParseIntegerText(const char* text, uint32_t flags) {
    unsigned base = 10;
    if (flags & TF_HEX) {
        base = 16;
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text += 2;
        }
    } else if (flags & TF_OCTAL) {
        base = 8;
    }
    uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        const int digit = platform::HexDigitValue(*text);
        if (digit < 0 || digit >= static_cast<int>(base)) {
            break;
        }
        value = value * base + static_cast<uint32_t>(digit);
    }
    return Wrap(value);
}

void CExpressionEvaluator::Advance() {
    m_tokenizer.NextToken(m_token);
}

ExprValue CExpressionEvaluator::Evaluate(int minLevel) {
    // Parentheses and unary operators recurse through here, so the limit turns very deep nesting
    // into an invalid result instead of a stack overflow.
    if (m_depth >= kMaxDepth) {
        return {0, false};
    }
    ++m_depth;
    const ExprValue result = EvaluateOperands(minLevel);
    --m_depth;
    return result;
}

// Reads an operand, then applies operators while their level is above minLevel. In 1 + 2 * 3 the
// right side of '+' is Evaluate(8), which takes '*' at level 9 and returns 6, giving 7. In 8 - 3 -
// 2 that inner call stops at the second '-', since 8 is not above 8, so the loop computes (8 - 3)
// - 2 = 3.
ExprValue CExpressionEvaluator::EvaluateOperands(int minLevel) {
    int32_t left = 0;
    bool hasLeft = false;
    // Kept across operators: a '=' reuses the last right operand, which is still invalid
    // when no operator has been applied before it.
    ExprValue right;
    for (;;) {
        const int32_t kind = m_token.kind;
        if (kind == TK_EOF || kind == TK_RPAREN) {
            return {left, hasLeft};
        }
        if (!hasLeft || StartsOperand(kind)) {
            if (hasLeft) {
                return {left, true};  // two operands in a row end the expression
            }
            const ExprValue operand = EvaluatePrimary();
            if (!operand.valid) {
                return operand;
            }
            left = operand.value;
            hasLeft = true;
            continue;
        }
        int level = GetPrecedence(kind, 2);
        if (level <= minLevel) {
            return {left, true};
        }
        do {
            const int32_t op = m_token.kind;
            Advance();
            if (op != TK_ASSIGN) {
                right = Evaluate(level);
            }
            if (!right.valid) {
                return right;
            }
            left = ApplyBinary(op, left, right.value);
            if (m_token.kind == TK_EOF) {
                return {left, true};
            }
            level = GetPrecedence(m_token.kind, 2);
        } while (level > minLevel);
    }
}

ExprValue CExpressionEvaluator::EvaluatePrimary() {
    const int32_t kind = m_token.kind;
    if (kind == TK_INTEGER) {
        const int32_t value = ParseIntegerText(m_token.text, m_token.flags);
        Advance();
        return {value, true};
    }
    if (kind == TK_IDENTIFIER && std::strcmp(m_token.text, "defined") == 0) {
        Advance();
        const bool parenthesis = m_token.kind == TK_LPAREN;
        if (parenthesis) {
            Advance();
        }
        if (m_token.kind != TK_IDENTIFIER) {
            return {0, false};
        }
        // Only presence counts: a macro whose stored value is invalid still gives 1 here, although
        // using it by name makes the expression invalid.
        const int32_t value = m_macros.Find(m_token) != nullptr ? 1 : 0;
        Advance();
        if (!parenthesis) {
            return {value, true};
        }
        if (m_token.kind != TK_RPAREN) {
            return {value, false};
        }
        Advance();
        return {value, true};
    }
    if (kind == TK_IDENTIFIER) {
        const ExprValue* found = m_macros.Find(m_token);
        // An unknown identifier counts as 0, as the preprocessor rules have it.
        const ExprValue value = found == nullptr ? ExprValue{0, true} : *found;
        Advance();
        return value;
    }
    if (kind == TK_LPAREN) {
        Advance();
        const ExprValue inner = Evaluate(-1);
        if (!inner.valid) {
            return inner;
        }
        if (m_token.kind == TK_RPAREN) {
            Advance();  // a missing ')' is not an error
        }
        return {inner.value, true};
    }
    if (IsUnaryOperator(kind)) {
        Advance();
        const ExprValue operand = Evaluate(kUnaryLevel);
        if (!operand.valid) {
            return operand;
        }
        const uint32_t bits = static_cast<uint32_t>(operand.value);
        switch (kind) {
            case TK_MINUS:
                return {Wrap(0u - bits), true};
            case TK_NOT:
                return {operand.value == 0 ? 1 : 0, true};
            case TK_TILDE:
                return {Wrap(~bits), true};
            default:
                return {operand.value, true};
        }
    }
    // Floats, literals, '#' and operators that cannot start an operand.
    Advance();
    return {0, false};
}

ExprValue EvaluateText(std::string_view text, const CMacroTable& macros) {
    CStringCharSource source(text);
    CTokenizer tokenizer;
    tokenizer.Attach(&source);
    CToken token;
    // The evaluator starts from a token that is already loaded, so the first one is read here.
    // Text after a complete expression is ignored: "2 3" gives 2.
    tokenizer.NextToken(token);
    CExpressionEvaluator evaluator(tokenizer, token, macros);
    return evaluator.Evaluate(-1);
}

// The value is evaluated at once against the macros entered so far, so order matters: "A=2" then
// "B=A+1" makes B 3, while the reverse order makes it 1. A bare "A" gives 1; "A=" stores an
// invalid value but still counts as defined.
void AddDefinition(CMacroTable& macros, std::string_view definition) {
    const size_t equals = definition.find('=');
    std::string_view name = Trim(definition.substr(0, equals));
    // A function-like definition "F(x)=..." names F.
    name = Trim(name.substr(0, name.find('(')));
    if (name.empty() || macros.count(name)) {
        return;
    }
    ExprValue value{1, true};
    if (equals != std::string_view::npos) {
        value = EvaluateText(definition.substr(equals + 1), macros);
    }
    macros.Define(name, value);
}

// The stack remembers for each open conditional whether a branch has been chosen. m_skipDepth
// counts the open conditionals from the outermost skipped one inwards: 0 means text is active, and
// 1 means the innermost conditional alone causes the skipping. Inside a skipped region even a true
// #if must add to it, so that its #endif can take it off again.
void CConditionalState::OnIf(bool taken) {
    m_stack.push_back(taken ? 1 : 0);
    if (!taken || m_skipDepth > 0) {
        ++m_skipDepth;
    }
}

int CConditionalState::OnElif(bool value) {
    if (m_stack.empty()) {
        return 1000;
    }
    int32_t& taken = m_stack.back();
    if (taken) {
        if (m_skipDepth == 0) {
            m_skipDepth = 1;  // the rest of the conditional is excluded
        }
        return 0;
    }
    if (value) {
        taken = 1;
        // At 2 or more an enclosing conditional is skipped too, so a true #elif must not open its
        // branch: in #if 0, #if 0, #elif 1 the depth stays 2.
        if (m_skipDepth == 1) {
            m_skipDepth = 0;
        }
    }
    return 0;
}

int CConditionalState::OnElse() {
    if (m_stack.empty()) {
        return 1000;
    }
    int32_t& taken = m_stack.back();
    if (taken) {
        if (m_skipDepth == 0) {
            m_skipDepth = 1;
        }
        return 0;
    }
    if (m_skipDepth == 1) {
        m_skipDepth = 0;
    }
    // Marks the conditional as used up, so a further #elif or #else in it is excluded.
    taken = 1;
    return 0;
}

int CConditionalState::OnEndif() {
    if (m_stack.empty()) {
        return 1000;
    }
    // Closes one skipped level: leaving an inner conditional takes 2 to 1 and the outer one stays
    // skipped. At 0 the conditional was active and there is nothing to take off.
    if (m_skipDepth > 0) {
        --m_skipDepth;
    }
    m_stack.pop_back();
    return 0;
}
