// Macro expansion and #if evaluation for the compiler-exact mode.
//
// Expansion follows the standard's rescanning rules with hide sets: a name is not expanded
// again inside its own expansion, and stays unexpandable after it ("painted blue").
// Arguments are expanded before substitution except next to # and ##; `, ## __VA_ARGS__`
// drops the comma when the variadic argument is empty, as GCC does; __VA_OPT__ keeps its
// content only when the variadic argument has tokens.
//
// Evaluation is in intmax_t/uintmax_t with the usual conversions; identifiers left after
// expansion are 0 (`true` is 1 in C++). Nothing here recurses on expression depth; the
// only recursion is the expansion of macro arguments, capped by kMaxArgumentDepth.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/compiler_invocation.h"
#include "scan/exact_reduce.h"

namespace exact {

// Macros in force: a shared read-only base (predefined and command-line macros) under a
// per-file overlay, where null marks a name undefined.
class CMacroScope {
public:
    // By name id; null: not defined.
    using CMap = std::vector<const CMacro*>;

    void Reset(const CMap* base) {
        m_base = base;
        if (++m_generation == 0) {
            m_slots.assign(m_slots.size(), CSlot{});
            m_generation = 1;
        }
        m_pushed.clear();
        m_hash[0] = m_hash[1] = 0;
    }
    const CMacro* Find(uint32_t id) const {
        if (id < m_slots.size() && m_slots[id].generation == m_generation) {
            return m_slots[id].macro;
        }
        return m_base != nullptr && id < m_base->size() ? (*m_base)[id] : nullptr;
    }
    const CMacro* Find(std::string_view name) const { return Find(InternName(name)); }
    void Define(const CMacro* macro) { Set(macro->nameId, macro, macro->hash); }
    void Undefine(uint32_t id) { Set(id, nullptr, kUndefinedHash); }
    // Define or Undefine for a caller that kept the macro's name id and hash, so the macro
    // itself is not read.
    void Set(uint32_t id, const CMacro* macro, const uint64_t hash[2]);
    static constexpr uint64_t kUndefinedHash[2] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full};
    // #pragma push_macro / pop_macro.
    void Push(const std::string& name);
    void Pop(const std::string& name);
    // How often Push or Pop ran, so a caller can tell whether the saved macros were used.
    uint64_t PushPops() const { return m_pushPops; }

    // A hash of what the overlay holds, by name and definition (not by where a definition
    // was read): two scopes over one base whose overlays define and undefine the same names
    // alike hash alike. Kept up to date as names are set.
    void StateHash(uint64_t out[2]) const {
        out[0] = m_hash[0];
        out[1] = m_hash[1];
    }

private:
    // A slot counts only when its generation is the current one, so a new top-level file
    // starts from the base without clearing the table.
    // mixed: what this slot added to m_hash, so that replacing it needs no look at the
    // macro it held.
    struct CSlot {
        uint32_t generation = 0;
        const CMacro* macro = nullptr;
        uint64_t mixed[2] = {0, 0};
    };
    void Set(uint32_t id, const CMacro* macro) {
        Set(id, macro, macro != nullptr ? macro->hash : kUndefinedHash);
    }
    static uint64_t Scramble(uint64_t x) {  // splitmix64's finaliser
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }

    const CMap* m_base = nullptr;
    std::vector<CSlot> m_slots;
    uint32_t m_generation = 1;
    std::unordered_map<uint32_t, std::vector<const CMacro*>> m_pushed;
    uint64_t m_pushPops = 0;
    uint64_t m_hash[2] = {0, 0};
};

inline void CMacroScope::Set(uint32_t id, const CMacro* macro, const uint64_t hash[2]) {
    if (id >= m_slots.size()) {
        m_slots.resize(static_cast<size_t>(id) + 1024);
    }
    CSlot& slot = m_slots[id];
    if (slot.generation == m_generation) {
        m_hash[0] ^= slot.mixed[0];  // out with the old entry
        m_hash[1] ^= slot.mixed[1];
    }
    slot.generation = m_generation;
    slot.macro = macro;
    slot.mixed[0] = Scramble(hash[0] ^ (uint64_t{id} * 0xff51afd7ed558ccdull));
    slot.mixed[1] = Scramble(hash[1] + (uint64_t{id} << 32) + id * 0xc4ceb9fe1a85ec53ull);
    m_hash[0] ^= slot.mixed[0];
    m_hash[1] ^= slot.mixed[1];
}

// A token during expansion: its hide set is an index into CExpander's pool.
struct CXToken {
    CPPToken token;
    uint32_t hideSet = 0;
};

// What #if needs from the scanner: whether an include exists from here.
class CIncludeProbe {
public:
    virtual ~CIncludeProbe() = default;
    virtual bool HasInclude(const std::string& name, bool angle, bool next) = 0;
};

class CExpander {
public:
    static constexpr int kMaxArgumentDepth = 200;
    static constexpr size_t kMaxTokens = 1u << 18;  // per directive

    CExpander(const CMacroScope& macros, const CFeatureQueries& features, bool cxx)
        : m_macros(macros), m_features(features), m_cxx(cxx) {}

    // Facts for the dynamic names (__LINE__, __FILE__, __COUNTER__, __INCLUDE_LEVEL__).
    void SetPosition(int line, std::string_view file, int level) {
        m_line = line;
        m_file = file;
        m_level = level;
    }
    void SetCounter(long long* counter) { m_counter = counter; }

    // Expands tokens; false when expansion failed (wrong argument count, limits).
    bool Expand(const CPPToken* tokens, size_t count, bool ifMode, std::vector<CXToken>& out);

    // Evaluates a #if line's tokens; false when the expression is malformed (the group is
    // then not taken, as after the compiler's error).
    bool EvaluateCondition(const CPPToken* tokens, size_t count, CIncludeProbe& probe, bool& value);

    // Drops the spellings and hide sets made for the previous directive.
    void ResetScratch();
    // True once an expansion of this top-level file failed for making too many tokens, in
    // one directive or in the whole file.
    bool BudgetSpent() const { return m_budgetSpent; }
    // Tokens made by expansion so far in this top-level file; AddSpent counts tokens that
    // expansions elsewhere made on its behalf.
    size_t Spent() const { return m_producedInRun; }
    void AddSpent(size_t tokens) { m_producedInRun += tokens; }
    // Starts a new top-level file's budget of tokens made by expansion.
    void ResetBudget(size_t tokens) {
        m_budgetSpent = false;
        m_producedInRun = 0;
        m_budget = tokens;
    }

    std::string_view Store(std::string text);
    bool IsDefinedName(const CPPToken& name) const;

    // The text of tokens as the compiler spells a computed include's name: a space where
    // the tokens had space between them.
    static std::string Spell(const std::vector<CXToken>& tokens, size_t first, size_t last);

private:
    bool ExpandList(const std::vector<CXToken>& input, bool ifMode, std::vector<CXToken>& out,
                    int depth);
    bool ExpandStack(std::vector<CXToken>& stack, bool ifMode, std::vector<CXToken>& out,
                     int depth);
    bool ExpandFunction(const CMacro& macro, const CXToken& name, std::vector<CXToken>& stack,
                        bool ifMode, int depth);
    bool Substitute(const CMacro& macro, std::vector<std::vector<CXToken>>& args, uint32_t hideSet,
                    bool ifMode, int depth, std::vector<CXToken>& result);
    bool DynamicName(const CXToken& name, std::vector<CXToken>& out);
    bool Spend(size_t tokens);
    uint32_t AddToHideSet(uint32_t set, uint32_t id);
    uint32_t Intersect(uint32_t a, uint32_t b);
    uint32_t Union(uint32_t a, uint32_t b);
    bool InHideSet(uint32_t set, uint32_t id) const;
    uint32_t Intern(std::vector<uint32_t> ids);
    CXToken Stringize(const std::vector<CXToken>& arg, uint32_t hideSet);
    bool Paste(const CXToken& left, const CXToken& right, std::vector<CXToken>& out);

    const CMacroScope& m_macros;
    const CFeatureQueries& m_features;
    bool m_cxx;
    int m_line = 0;
    std::string_view m_file;
    int m_level = 0;
    long long* m_counter = nullptr;
    size_t m_produced = 0;
    size_t m_producedInRun = 0;
    size_t m_budget = 0;
    bool m_budgetSpent = false;
    std::deque<std::string> m_scratch;
    std::vector<CXToken> m_stack;      // Expand's, kept for its capacity
    std::vector<CXToken> m_condition;  // EvaluateCondition's expanded line, likewise
    std::vector<std::vector<uint32_t>> m_hideSets{{}};
    std::map<std::vector<uint32_t>, uint32_t> m_hideSetIndex{{{}, 0}};
    // Results of AddToHideSet and Union by their operands, so a token costs a lookup.
    std::unordered_map<uint64_t, uint32_t> m_addCache;
    std::unordered_map<uint64_t, uint32_t> m_unionCache;
};

// A pp-number's value as #if reads it; false for floating or malformed numbers.
bool ParseInteger(std::string_view text, uint64_t& value, bool& isUnsigned);
// A character constant's value as GCC gives it on x86-64 Linux.
bool ParseCharacter(std::string_view text, int64_t& value);

}  // namespace exact
