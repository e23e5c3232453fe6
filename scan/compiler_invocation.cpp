/*
 * Supplies the fallback knowledge about a compilation: answers to the __has_attribute family and
 * __has_builtin in the manner of GCC 12, and an invocation made from plain search settings. Gcc12
 * turns the name lists below into hash tables, with the language deciding which rows go in. A
 * lookup takes two steps that the caller joins: Normalise brings an attribute name to the form of
 * the table keys, then Answer reads its value. InvocationFromSettings copies its input and leaves
 * the query answers null, which stands for the Gcc12 set of its language.
 */
#include "scan/compiler_invocation.h"

#include "scan/search_job.h"

namespace {

// GCC 12's GNU attributes: each answers 1, unscoped or as gnu::name.
const char* const kGnuAttributes[] = {"access",
                                      "aligned",
                                      "alloc_align",
                                      "alloc_size",
                                      "always_inline",
                                      "artificial",
                                      "assume_aligned",
                                      "cleanup",
                                      "cold",
                                      "const",
                                      "constructor",
                                      "copy",
                                      "designated_init",
                                      "destructor",
                                      "error",
                                      "externally_visible",
                                      "flatten",
                                      "format",
                                      "format_arg",
                                      "gnu_inline",
                                      "hot",
                                      "ifunc",
                                      "leaf",
                                      "malloc",
                                      "may_alias",
                                      "mode",
                                      "no_instrument_function",
                                      "no_profile_instrument_function",
                                      "no_reorder",
                                      "no_sanitize",
                                      "no_sanitize_address",
                                      "no_sanitize_thread",
                                      "no_sanitize_undefined",
                                      "no_split_stack",
                                      "no_stack_limit",
                                      "no_stack_protector",
                                      "noclone",
                                      "noinit",
                                      "noinline",
                                      "noipa",
                                      "nonnull",
                                      "nonstring",
                                      "noplt",
                                      "noreturn",
                                      "nothrow",
                                      "objc_root_class",
                                      "optimize",
                                      "packed",
                                      "patchable_function_entry",
                                      "persistent",
                                      "pure",
                                      "retain",
                                      "returns_nonnull",
                                      "returns_twice",
                                      "scalar_storage_order",
                                      "section",
                                      "sentinel",
                                      "simd",
                                      "stack_protect",
                                      "symver",
                                      "target",
                                      "target_clones",
                                      "tls_model",
                                      "transparent_union",
                                      "unavailable",
                                      "unused",
                                      "used",
                                      "vector_size",
                                      "visibility",
                                      "warn_if_not_aligned",
                                      "warn_unused_result",
                                      "warning",
                                      "weak",
                                      "weakref",
                                      "zero_call_used_regs",
                                      "deprecated",
                                      "fallthrough"};

// One attribute with a standard spelling and its value in each language. The values are year and
// month written as one number, so a test such as __has_cpp_attribute(fallthrough) >= 201603 can
// compare them by size. A new row needs both columns, with 0 where the language lacks the
// attribute.
struct CStandardAttribute {
    const char* name;
    long long c;    // 0: not a standard attribute in C
    long long cxx;  // 0: not a standard attribute in C++
};

// The standard attributes with the dates GCC 12 answers, which the GNU value 1 yields to.
const CStandardAttribute kStandardAttributes[] = {
    {"deprecated", 201904, 201309},   {"fallthrough", 201904, 201603},
    {"maybe_unused", 201904, 201603}, {"nodiscard", 202003, 201907},
    {"noreturn", 0, 200809},          {"likely", 0, 201803},
    {"unlikely", 0, 201803},          {"no_unique_address", 0, 201803},
};

// Names that answer 1 in both languages. They become keys exactly as written, capitals and leading
// underscores included, so __builtin_FILE is found and __builtin_file is not. A name left out
// answers 0, which sends an #if __has_builtin test down its fallback branch. A name that exists in
// one language only belongs in one of the two lists below.
const char* const kCommonBuiltins[] = {"__builtin_abs",
                                       "__builtin_add_overflow",
                                       "__builtin_add_overflow_p",
                                       "__builtin_alloca",
                                       "__builtin_alloca_with_align",
                                       "__builtin_apply",
                                       "__builtin_assume_aligned",
                                       "__builtin_bswap16",
                                       "__builtin_bswap32",
                                       "__builtin_bswap64",
                                       "__builtin_bswap128",
                                       "__builtin_classify_type",
                                       "__builtin_clear_padding",
                                       "__builtin_clz",
                                       "__builtin_clzl",
                                       "__builtin_clzll",
                                       "__builtin_constant_p",
                                       "__builtin_convertvector",
                                       "__builtin_cpu_init",
                                       "__builtin_cpu_is",
                                       "__builtin_cpu_supports",
                                       "__builtin_ctz",
                                       "__builtin_ctzl",
                                       "__builtin_ctzll",
                                       "__builtin_dynamic_object_size",
                                       "__builtin_expect",
                                       "__builtin_expect_with_probability",
                                       "__builtin_extend_pointer",
                                       "__builtin_fabs",
                                       "__builtin_ffs",
                                       "__builtin_ffsll",
                                       "__builtin_FILE",
                                       "__builtin_frame_address",
                                       "__builtin_FUNCTION",
                                       "__builtin_has_attribute",
                                       "__builtin_huge_val",
                                       "__builtin_ia32_pause",
                                       "__builtin_ia32_rdtsc",
                                       "__builtin_inf",
                                       "__builtin_isfinite",
                                       "__builtin_isinf",
                                       "__builtin_isnan",
                                       "__builtin_LINE",
                                       "__builtin_longjmp",
                                       "__builtin_memcmp",
                                       "__builtin_memcpy",
                                       "__builtin_memmove",
                                       "__builtin_memset",
                                       "__builtin_mul_overflow",
                                       "__builtin_mul_overflow_p",
                                       "__builtin_nan",
                                       "__builtin_object_size",
                                       "__builtin_offsetof",
                                       "__builtin_parity",
                                       "__builtin_popcount",
                                       "__builtin_popcountl",
                                       "__builtin_popcountll",
                                       "__builtin_prefetch",
                                       "__builtin_return",
                                       "__builtin_return_address",
                                       "__builtin_sadd_overflow",
                                       "__builtin_setjmp",
                                       "__builtin_shuffle",
                                       "__builtin_signbit",
                                       "__builtin_speculation_safe_value",
                                       "__builtin_sqrt",
                                       "__builtin_strcmp",
                                       "__builtin_strlen",
                                       "__builtin_sub_overflow",
                                       "__builtin_trap",
                                       "__builtin_uadd_overflow",
                                       "__builtin_umul_overflow",
                                       "__builtin_unreachable",
                                       "__builtin_va_copy",
                                       "__builtin_va_end",
                                       "__builtin_va_start",
                                       "__atomic_add_fetch",
                                       "__atomic_always_lock_free",
                                       "__atomic_compare_exchange_n",
                                       "__atomic_exchange_n",
                                       "__atomic_fetch_add",
                                       "__atomic_is_lock_free",
                                       "__atomic_load",
                                       "__atomic_load_n",
                                       "__atomic_signal_fence",
                                       "__atomic_store",
                                       "__atomic_store_n",
                                       "__atomic_thread_fence",
                                       "__sync_add_and_fetch",
                                       "__sync_bool_compare_and_swap",
                                       "__sync_fetch_and_add",
                                       "__sync_lock_release",
                                       "__sync_lock_test_and_set",
                                       "__sync_synchronize",
                                       "__sync_val_compare_and_swap"};

// Added for C alone, because GCC accepts these two in C but not in C++; a C++ table answers 0 for
// them.
const char* const kCBuiltins[] = {"__builtin_choose_expr", "__builtin_types_compatible_p"};

// Added for C++ alone, among them the type traits. Some names here lack the __builtin_ prefix, so
// the prefix can't be used to decide what may be asked of this table.
const char* const kCxxBuiltins[] = {"__builtin_addressof",
                                    "__builtin_bit_cast",
                                    "__builtin_is_constant_evaluated",
                                    "__builtin_is_corresponding_member",
                                    "__builtin_is_pointer_interconvertible_with_class",
                                    "__builtin_launder",
                                    "__builtin_source_location",
                                    "__has_trivial_destructor",
                                    "__has_unique_object_representations",
                                    "__has_virtual_destructor",
                                    "__integer_pack",
                                    "__is_abstract",
                                    "__is_aggregate",
                                    "__is_assignable",
                                    "__is_base_of",
                                    "__is_class",
                                    "__is_constructible",
                                    "__is_empty",
                                    "__is_enum",
                                    "__is_final",
                                    "__is_layout_compatible",
                                    "__is_literal_type",
                                    "__is_pod",
                                    "__is_pointer_interconvertible_base_of",
                                    "__is_polymorphic",
                                    "__is_same",
                                    "__is_same_as",
                                    "__is_standard_layout",
                                    "__is_trivial",
                                    "__is_trivially_assignable",
                                    "__is_trivially_constructible",
                                    "__is_trivially_copyable",
                                    "__is_union",
                                    "__underlying_type"};

// Removes one enclosing pair of double underscores; both ends must have it, so "__x" and "x__"
// pass through whole. The result is a view into the caller's characters and is valid only as long
// as they are.
std::string_view StripUnderscores(std::string_view name) {
    // More than four characters are required so that the two pairs can't overlap and something is
    // left between them. "____" therefore stays as it is, while "__x__" has 5 characters and
    // yields the 5 - 4 = 1 character at index 2, "x".
    if (name.size() > 4 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__") {
        return name.substr(2, name.size() - 4);
    }
    return name;
}

}  // namespace

// Reads the answers without looking at the table's defined flag, so an operator the compiler lacks
// gives 0 just like an unknown name. A caller that must tell the two apart has to test defined
// itself. The name is not normalised here: "__cold__" gives 0 where "cold" gives 1. The query
// indexes the array unchecked and must be below QUERY_COUNT.
long long CFeatureQueries::Answer(EQuery query, std::string_view name) const {
    const auto& answers = tables[query].answers;
    // The map's default hash takes no string_view, hence the temporary string. The lookup uses
    // find because operator[] would insert a row for an unknown name, which a const table shared
    // between threads can't allow.
    auto it = answers.find(std::string(name));
    return it == answers.end() ? 0 : it->second;
}

// Strips the scope and the name separately, because stripping "__gnu__::__unused__" as a whole
// would leave "gnu__::__unused". A side that isn't enclosed is kept, so "gnu::__cold__" gives
// "gnu::cold". Only the first "::" splits. Blanks are not removed, so "gnu :: cold" would match no
// key; the caller must join the parts without them.
std::string CFeatureQueries::Normalise(std::string_view name) {
    size_t colons = name.find("::");
    // The unscoped case has to leave before the split: npos + 2 wraps round to 1, and the name
    // would then be taken from the second character of the text.
    if (colons == std::string_view::npos) {
        return std::string(StripUnderscores(name));
    }
    std::string out(StripUnderscores(name.substr(0, colons)));
    out += "::";
    out += StripUnderscores(name.substr(colons + 2));
    return out;
}

// Builds a new set at each call, with well over a hundred strings in an attribute map, so the
// result is worth keeping. HAS_FEATURE and HAS_EXTENSION are not touched and so remain undefined.
// The pointer to const keeps callers from changing the set once it is shared.
std::shared_ptr<const CFeatureQueries> CFeatureQueries::Gcc12(ESourceLanguage language) {
    auto queries = std::make_shared<CFeatureQueries>();
    const bool cxx = language == ESourceLanguage::Cxx;
    // GCC 12 answers __has_attribute and __has_cpp_attribute alike in either language;
    // __has_c_attribute only for standard and scoped names.
    CTable attributes;
    attributes.defined = true;
    CTable cAttributes;
    cAttributes.defined = true;
    // This loop must run before the one over the standard attributes, which overwrites some of the
    // same keys. In C++ noreturn is first 1 and then 200809; in the other order the date would be
    // lost. No standard row has a scope, so gnu::noreturn keeps 1 in both languages.
    for (const char* name : kGnuAttributes) {
        attributes.answers[name] = 1;
        attributes.answers[std::string("gnu::") + name] = 1;
        // Here the unscoped key is missing: "packed" answers 1 to __has_attribute but 0 to
        // __has_c_attribute, while "gnu::packed" answers 1 to both.
        cAttributes.answers[std::string("gnu::") + name] = 1;
    }
    for (const CStandardAttribute& row : kStandardAttributes) {
        long long value = cxx ? row.cxx : row.c;
        // Storing the zero would wipe out a GNU answer: noreturn in C would drop from 1 to 0 for
        // __has_attribute. For likely, which has no GNU row, skipping has the same effect as
        // storing 0.
        if (value != 0) {
            attributes.answers[row.name] = value;
            cAttributes.answers[row.name] = value;
        }
    }
    // These assignments copy the maps, so each operator owns its table; they must come after both
    // loops, or rows added later would be missing from the set.
    queries->tables[HAS_ATTRIBUTE] = attributes;
    queries->tables[HAS_CPP_ATTRIBUTE] = attributes;
    queries->tables[HAS_C_ATTRIBUTE] = cAttributes;

    CTable& builtins = queries->tables[HAS_BUILTIN];
    builtins.defined = true;
    for (const char* name : kCommonBuiltins) {
        builtins.answers[name] = 1;
    }
    // The shared names are already in, so just the language's own list is added: __is_same answers
    // 1 in C++ and 0 in C, __builtin_choose_expr the reverse.
    if (cxx) {
        for (const char* name : kCxxBuiltins) {
            builtins.answers[name] = 1;
        }
    } else {
        for (const char* name : kCBuiltins) {
            builtins.answers[name] = 1;
        }
    }
    return queries;
}

// The strings and lists are copied, so the result doesn't depend on how long settings lives.
// Fields not assigned here keep their defaults: the quote, system and after chains stay empty,
// both flags stay false, and there are no predefined macros. A field added to CCompilerInvocation
// therefore needs a default that suits a plain directory search, or a line here.
std::shared_ptr<const CCompilerInvocation> InvocationFromSettings(
    const CPreprocessorSettings& settings, ESourceLanguage language) {
    auto invocation = std::make_shared<CCompilerInvocation>();
    invocation->workingDirectory = settings.baseDir;
    invocation->includeDirs = settings.includeDirs;
    for (const std::string& define : settings.defines) {
        // The false is undefine, which makes the entry a -D. The text is passed on unsplit, "B=2"
        // as one string, and the order of the settings is kept because macro operations take
        // effect in sequence.
        invocation->macroOperations.push_back({false, define});
    }
    invocation->includeFiles = settings.forcedIncludes;
    invocation->language = language;
    return invocation;
}
