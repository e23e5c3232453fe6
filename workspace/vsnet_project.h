// The Visual Studio .NET project reader: configurations, source files and the compiler
// options of a .vcproj file, and how project-level and file-level options combine.
//
// Only the first "Configurations" and "Files" elements are read; of each configuration only
// its compiler tool ("VCCLCompilerTool"). Values are taken with the five predefined XML
// entities expanded and one pair of double quotes dropped around each path or list piece,
// because Visual Studio writes quoted paths as &quot;...&quot;. Visual Studio's macros
// ($(ProjectDir), $(SolutionDir), $(ConfigurationName), $(IntDir), environment variables
// and the rest, see CVsNetMacros) are expanded in the compiler tool's values and in file
// paths; a name that is none of them expands to nothing. Relative include directories stay
// relative.
//
// Nothing in a project file is fatal: a malformed file yields whatever tree the XML reader
// built, and missing elements are simply not read. The solution reader is in
// vsnet_workspace.h.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "results/xml_parser.h"
#include "workspace/msbuild_expression.h"
#include "workspace/workspace_model.h"

// Visual Studio's macros in a .vcproj, per configuration: $(ProjectDir), $(ProjectPath),
// $(ProjectName), $(ProjectFileName), $(ProjectExt), $(SolutionDir), $(SolutionName),
// $(SolutionPath), $(SolutionFileName), $(SolutionExt), $(ConfigurationName) and
// $(Configuration), $(PlatformName) and $(Platform), $(IntDir) and $(OutDir) (the
// configuration's IntermediateDirectory and OutputDirectory, themselves expanded), then
// environment variables. Directory values end with a separator. $(InputDir), $(InputName)
// and $(InputPath) stay for the source file to fill in (CSourceFile::expandInputMacros), and
// $(NOINHERIT) stays as the marker it is.
class CVsNetMacros {
public:
    // solutionPath is the .sln loaded, or empty for a project alone: the solution is then
    // taken to be the project's own, beside it.
    CVsNetMacros(const std::string& projectPath, const std::string& solutionPath,
                 const std::string& projectName);

    // Adds the macros of one "Configuration" element.
    void AddConfiguration(const CXmlElement& configuration);
    // text with the macros of the named configuration expanded (of none, for a name that is
    // no configuration's).
    std::string Expand(const std::string& configuration, const std::string& text) const;

private:
    CMsBuildProperties m_base;
    std::map<std::string, CMsBuildProperties> m_configurations;
};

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
    // "AdditionalIncludeDirectories" of a compiler tool element, lists split at ';' and ',',
    // with macros expanded for the named configuration when macros is given.
    void ReadCompilerTool(const CXmlElement& tool, const CVsNetMacros* macros = nullptr,
                          const std::string& configuration = std::string());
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
                           const char* fenceName = nullptr, const CVsNetMacros* macros = nullptr);
};

class CVsNetSourceFile : public CSourceFile {
public:
    explicit CVsNetSourceFile(std::string projectDirectory);

    // Takes the path from "FullPath" (unchanged) or else "RelativePath" (against the
    // project's directory) and the file's own configurations. 1000 when neither gives a
    // path; the file then keeps an empty path and reads no settings. With macros, they are
    // expanded in the path and the settings.
    [[nodiscard]] int Read(const std::string& projectDirectory, const CXmlElement& element,
                           const CVsNetMacros* macros = nullptr);
};

class CVsNetProject : public CProject {
public:
    // solutionPath: the .sln the project is loaded from, or empty.
    explicit CVsNetProject(std::string solutionPath = std::string());

    // 0 when the file was read, even without configurations; 500 when it is not a regular
    // file, cannot be opened or is empty. Configurations come in byte order of their names.
    [[nodiscard]] int Load(const std::string& path) override;

private:
    std::string m_solutionPath;
};
