/*
 * Works out the macros that Microsoft's compiler predefines, as "NAME=VALUE" strings, from the
 * target machine, the compiler version and the switches in force. CompilerMacros lays the given
 * switches over the defaults, decides between C and C++, and lists what follows from that. The
 * lookup functions turn text such as "v142" or "x64" into the version number and machine that it
 * works with. Text they don't know gives 0 or kUnknown, for which CompilerMacros leaves the
 * matching macros out.
 */
#include "workspace/compiler_macros.h"

#include "platform/case_folding.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the given text, so it is valid only as long as that text. Text of
// blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The compiler takes these as C++ unless told otherwise.
bool HasCppExtension(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    const size_t separator = fileName.find_last_of("/\\");
    // A dot before the last separator belongs to a folder name: "src.cpp/readme" has no extension.
    if (dot == std::string_view::npos || (separator != std::string_view::npos && separator > dot)) {
        return false;
    }
    const std::string_view extension = fileName.substr(dot);
    for (std::string_view cpp : {".cpp", ".cxx", ".cc"}) {
        if (platform::EqualsIgnoringAsciiCase(extension, cpp)) {
            return true;
        }
    }
    return false;
}

// Only an unset value lets the wider one through; a narrow value of false is set and does override
// true.
template <typename T>
void TakeIfSet(std::optional<T>& wide, const std::optional<T>& narrow) {
    if (narrow.has_value()) {
        wide = narrow;
    }
}

}  // namespace

// Levels must be applied from the widest to the narrowest, since the last value set wins.
void CCompilerSwitches::Apply(const CCompilerSwitches& narrower) {
    TakeIfSet(multithreaded, narrower.multithreaded);
    TakeIfSet(dllRuntime, narrower.dllRuntime);
    TakeIfSet(debugRuntime, narrower.debugRuntime);
    TakeIfSet(rtti, narrower.rtti);
    TakeIfSet(exceptions, narrower.exceptions);
    TakeIfSet(compileAs, narrower.compileAs);
}

// Sets all three together, so that a runtime chosen here inherits nothing from a wider level: a
// static runtime also switches off a DLL setting from above.
void CCompilerSwitches::SetRuntime(bool isMultithreaded, bool isDll, bool isDebug) {
    multithreaded = isMultithreaded;
    dllRuntime = isDll;
    debugRuntime = isDebug;
}

std::vector<std::string> CompilerMacros(const CCompilerFacts& facts,
                                        const CCompilerSwitches& switches,
                                        std::string_view fileName) {
    // Works on a copy, so the shared defaults stay as they are for the next file.
    CCompilerSwitches effective = facts.defaults;
    effective.Apply(switches);
    std::vector<std::string> macros = {"_WIN32=1"};
    switch (facts.machine) {
        case ETargetMachine::kX86:
            macros.emplace_back("_M_IX86=600");
            break;
        case ETargetMachine::kX64:
            macros.emplace_back("_WIN64=1");
            macros.emplace_back("_M_X64=100");
            macros.emplace_back("_M_AMD64=100");
            break;
        case ETargetMachine::kArm64:
            macros.emplace_back("_WIN64=1");
            macros.emplace_back("_M_ARM64=1");
            break;
        case ETargetMachine::kUnknown:
            break;
    }
    // A version of 0 means unknown, and then no _MSC_VER is given at all.
    if (facts.msVersion > 0) {
        macros.push_back("_MSC_VER=" + std::to_string(facts.msVersion));
    }
    if (effective.multithreaded.value_or(false)) {
        macros.emplace_back("_MT=1");
    }
    if (effective.dllRuntime.value_or(false)) {
        macros.emplace_back("_DLL=1");
    }
    if (effective.debugRuntime.value_or(false)) {
        macros.emplace_back("_DEBUG=1");
    }
    // An explicit choice beats the extension: a .c file with kCpp counts as C++, and only
    // kByExtension looks at the name.
    const ECompileAs compileAs = effective.compileAs.value_or(ECompileAs::kByExtension);
    const bool cpp = compileAs == ECompileAs::kCpp ||
                     (compileAs == ECompileAs::kByExtension && HasCppExtension(fileName));
    if (cpp) {
        macros.emplace_back("__cplusplus=199711L");
        // The compiler defines these for C++ only.
        if (effective.rtti.value_or(false)) {
            macros.emplace_back("_CPPRTTI=1");
        }
        if (effective.exceptions.value_or(false)) {
            macros.emplace_back("_CPPUNWIND=1");
        }
    }
    return macros;
}

// Cuts at '=' first and then at '(', so "F(x)=x+1" gives "F" and "A = 1" gives "A". Without either
// sign the whole trimmed text is the name.
std::string_view DefinitionName(std::string_view definition) {
    std::string_view name = Trim(definition.substr(0, definition.find('=')));
    return Trim(name.substr(0, name.find('(')));
}

int MsVersionOfVsNetVersion(std::string_view version) {
    struct SRow {
        std::string_view version;
        int msVersion;
    };
    // The match is exact after trimming, so each version is listed in both its spellings.
    static constexpr SRow kRows[] = {
        {"7.00", 1300}, {"7.0", 1300}, {"7.10", 1310}, {"7.1", 1310},
        {"8.00", 1400}, {"8.0", 1400}, {"9.00", 1500}, {"9.0", 1500},
    };
    for (const SRow& row : kRows) {
        if (Trim(version) == row.version) {
            return row.msVersion;
        }
    }
    return 0;
}

int MsVersionOfPlatformToolset(std::string_view toolset) {
    struct SRow {
        std::string_view toolset;
        int msVersion;
    };
    static constexpr SRow kRows[] = {
        {"v100", 1600}, {"v110", 1700}, {"v120", 1800}, {"v140", 1900},
        {"v141", 1910}, {"v142", 1920}, {"v143", 1930},
    };
    // The name must end after the table's text or go on with '_': "v110_xp" gives 1700, but
    // "v1400" is not taken for v140. Text shorter than a row already fails the first comparison,
    // so the index below stays in range.
    const std::string_view trimmed = Trim(toolset);
    for (const SRow& row : kRows) {
        // "v110_xp" and the like target older systems with the same compiler.
        if (platform::EqualsIgnoringAsciiCase(trimmed.substr(0, row.toolset.size()), row.toolset) &&
            (trimmed.size() == row.toolset.size() || trimmed[row.toolset.size()] == '_')) {
            return row.msVersion;
        }
    }
    return 0;
}

// Letter case and surrounding blanks don't matter. Any other name gives kUnknown, which leaves
// _WIN32 as the only platform macro.
ETargetMachine MachineOfPlatform(std::string_view platform) {
    const std::string_view trimmed = Trim(platform);
    if (platform::EqualsIgnoringAsciiCase(trimmed, "Win32") ||
        platform::EqualsIgnoringAsciiCase(trimmed, "x86")) {
        return ETargetMachine::kX86;
    }
    if (platform::EqualsIgnoringAsciiCase(trimmed, "x64") ||
        platform::EqualsIgnoringAsciiCase(trimmed, "amd64")) {
        return ETargetMachine::kX64;
    }
    if (platform::EqualsIgnoringAsciiCase(trimmed, "ARM64")) {
        return ETargetMachine::kArm64;
    }
    return ETargetMachine::kUnknown;
}
