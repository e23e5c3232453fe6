// The macros a Visual C++ compiler defines by itself for one source file, and the facts about
// a configuration's compiler they depend on.
//
// Each reader fills CCompilerFacts for every configuration it makes (the compiler version,
// the target machine and the format's defaults) and CCompilerSwitches for the options of
// each scope it reads (a project's configuration, a single file); the narrower scope's set
// switches win. The workspace search puts these macros before the project's definitions;
// a definition or undefinition of the same name in the project replaces the compiler's.
//
// Not here: reading any file, the definitions the project itself makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ETargetMachine { kUnknown, kX86, kX64, kArm64 };

enum class ECompileAs { kByExtension, kC, kCpp };

// What one scope's options say; an unset field keeps the wider scope's value.
struct CCompilerSwitches {
    std::optional<bool> multithreaded;  // a multithreaded run-time library: _MT
    std::optional<bool> dllRuntime;     // a DLL run-time library: _DLL
    std::optional<bool> debugRuntime;   // a debug run-time library: _DEBUG
    std::optional<bool> rtti;           // run-time type information: _CPPRTTI
    std::optional<bool> exceptions;     // C++ exception handling: _CPPUNWIND
    std::optional<ECompileAs> compileAs;

    // Takes every field that narrower sets.
    void Apply(const CCompilerSwitches& narrower);
    // Sets the three run-time library switches at once.
    void SetRuntime(bool isMultithreaded, bool isDll, bool isDebug);
};

// The compiler of one configuration.
struct CCompilerFacts {
    int msVersion = 0;  // the value of _MSC_VER; 0 when unknown, and then it is not defined
    ETargetMachine machine = ETargetMachine::kUnknown;
    // The format's defaults for the configuration, before any option of the project.
    CCompilerSwitches defaults;
    // False where the compiler is not Visual C++ and its macros come from elsewhere (a
    // compilation database asks its own compiler): then none of these are defined.
    bool visualCpp = true;
};

// NAME or NAME=VALUE for each macro, in a fixed order, for a file named fileName (a path or a
// bare name: only its extension is looked at) compiled with switches over facts.defaults.
std::vector<std::string> CompilerMacros(const CCompilerFacts& facts,
                                        const CCompilerSwitches& switches,
                                        std::string_view fileName);

// The name a definition "NAME", "NAME=VALUE" or "F(x)=..." defines, blanks trimmed, as the
// scanner reads it.
std::string_view DefinitionName(std::string_view definition);

// _MSC_VER of a .vcproj's Version attribute ("7.00", "7.10", "8.00", "9.00"); 0 for any other.
int MsVersionOfVsNetVersion(std::string_view version);

// _MSC_VER of a .vcxproj's PlatformToolset ("v100" to "v143"); 0 for any other.
int MsVersionOfPlatformToolset(std::string_view toolset);

// The machine of a platform name ("Win32", "x64", "ARM64"; letter case ignored).
ETargetMachine MachineOfPlatform(std::string_view platform);
