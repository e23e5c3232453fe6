// The macro table, the conditional state and the #if expression evaluator of macro mode.
//
// A small model of the preprocessor, not a macro expander: a macro has at most one integer
// value, obtained by evaluating the text after its name; function-like macros and token
// replacement do not exist. Arithmetic is on 32-bit two's-complement integers and wraps; a
// zero divisor leaves the left operand unchanged. The evaluator reads tokens from a
// tokenizer and stops at the first token that cannot continue the expression, which may lie
// on the next line. What the scanner does with the results (which includes it follows) is
// left to the scanner.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/name_table.h"

class CToken;
class CTokenizer;

// valid is false when there is no computed value: a float, a string, a macro defined
// without a value, a malformed expression. value is then 0 or whatever had been computed.
struct ExprValue {
    int32_t value = 0;
    bool valid = false;
};

// The macros in force, by interned name: a flat array indexed by the name's number, each
// entry valid only in the table's current generation, so that Clear costs nothing however
// many names a top-level file defined. Names compare exactly as written.
class CMacroTable {
public:
    // With a name table of its own.
    CMacroTable();
    // With the names of a search (not owned; must outlive the table), so that tokens of the
    // search's reduced files are looked up by their number.
    explicit CMacroTable(CNameTable* names);
    CMacroTable(std::initializer_list<std::pair<std::string_view, ExprValue>> entries);
    CMacroTable(const CMacroTable&) = delete;
    CMacroTable& operator=(const CMacroTable&) = delete;

    // The value of a defined name, or null.
    const ExprValue* Find(std::string_view name) const;
    // As Find(text), by the token's interned name when it has one.
    const ExprValue* Find(const CToken& token) const;
    size_t count(std::string_view name) const { return Find(name) != nullptr ? 1 : 0; }
    // Enters name unless it is defined already: the first definition stays in force.
    void Define(std::string_view name, ExprValue value);
    void Define(const CToken& token, ExprValue value);
    // By the number the table's names gave the name.
    void DefineNumber(int32_t id, ExprValue value) { DefineId(id, value); }
    const ExprValue* FindNumber(int32_t id) const { return FindId(id); }
    void Undefine(const CToken& token);
    void UndefineNumber(int32_t id);
    // Undefines every name.
    void Clear();
    // How many times a name was looked up, so far: tells whether a reading depended on the
    // macros at all.
    uint64_t Lookups() const { return m_lookups; }

private:
    struct CEntry {
        uint32_t generation = 0;  // defined while it equals the table's
        ExprValue value;
    };
    const ExprValue* FindId(int32_t id) const;
    void DefineId(int32_t id, ExprValue value);

    std::unique_ptr<CNameTable> m_ownNames;
    CNameTable* m_names;
    std::vector<CEntry> m_entries;
    uint32_t m_generation = 1;
    mutable uint64_t m_lookups = 0;
};

// The level of the first operator-table entry for kind with that arity (1 or 2), or -1.
int GetPrecedence(int32_t kind, int arity);

// Applies the two-operand operator kind; '=' and unknown kinds return left.
int32_t ApplyBinary(int32_t kind, int32_t left, int32_t right);

// The value of an integer token's text: hexadecimal, octal or decimal digits, wrapping.
int32_t ParseIntegerText(const char* text, uint32_t flags);

// Evaluates from the current token in token, reading further tokens from tokenizer; both
// and the table are borrowed for the evaluator's lifetime.
class CExpressionEvaluator {
public:
    CExpressionEvaluator(CTokenizer& tokenizer, CToken& token, const CMacroTable& macros)
        : m_tokenizer(tokenizer), m_token(token), m_macros(macros) {}

    // Consumes the tokens it uses and leaves the first unused one as the current token.
    // Nesting deeper than kMaxDepth (parentheses, unary operators) gives an invalid result,
    // so that no input can exhaust the worker's stack.
    ExprValue Evaluate(int minLevel);
    ExprValue EvaluatePrimary();

    static constexpr int kMaxDepth = 512;

private:
    void Advance();
    ExprValue EvaluateOperands(int minLevel);

    int m_depth = 0;

    CTokenizer& m_tokenizer;
    CToken& m_token;
    const CMacroTable& m_macros;
};

// Evaluates text as a #define's value would be: the whole text, tokenized on its own.
// Empty text gives {0, false}.
ExprValue EvaluateText(std::string_view text, const CMacroTable& macros);

// Enters one compiler definition, "NAME" or "NAME=VALUE", as /D does: a bare name gets
// {1, valid}, a value is evaluated as a #define's text. An existing name is kept (the first
// definition wins). Blanks around the name are ignored; an empty name enters nothing.
void AddDefinition(CMacroTable& macros, std::string_view definition);

// Which text is included, shared by all files of one top-level file's include chain.
// skipDepth is 0 while text is included; it is 1 in an excluded group and counts the
// conditionals opened inside excluded text. Each stack entry is 1 once one of its
// conditional's groups has been taken. The On* operations return 0, or 1000 for an elif,
// else or endif without an open conditional.
class CConditionalState {
public:
    void Reset() {
        m_skipDepth = 0;
        m_stack.clear();
    }
    bool IsSkipping() const { return m_skipDepth > 0; }
    int32_t GetSkipDepth() const { return m_skipDepth; }
    size_t GetOpenCount() const { return m_stack.size(); }

    // #if, #ifdef and #ifndef once their condition is known.
    void OnIf(bool taken);
    [[nodiscard]] int OnElif(bool value);
    [[nodiscard]] int OnElse();
    [[nodiscard]] int OnEndif();

private:
    int32_t m_skipDepth = 0;
    std::vector<int32_t> m_stack;
};
