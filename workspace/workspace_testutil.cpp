/*
 * Turns loaded projects and resolved settings into plain text that a test can compare as one
 * string. DumpProject walks configurations first and then files, passing each group of settings to
 * DumpOptions, while DumpSettings joins its lists onto single lines. Both cut a caller's prefix
 * from paths, so the expected text need not contain the temporary folder.
 */
#include "workspace/workspace_testutil.h"

#include <utility>
#include <vector>

#include "scan/include_node.h"
#include "workspace/workspace_model.h"

namespace {

// Compares characters, not path components: cutting "/tmp/t" from "/tmp/t/one/main.c" leaves
// "/one/main.c". Text that doesn't start with the prefix comes back whole.
std::string CutPrefix(const std::string& text, const std::string& prefix) {
    if (!prefix.empty() && text.starts_with(prefix)) {
        return text.substr(prefix.size());
    }
    return text;
}

char KindLetter(int kind) {
    switch (kind) {
        case OPT_FLAG:
            return 'F';
        case OPT_INCLUDE_DIR:
            return 'I';
        case OPT_DEFINE:
            return 'D';
        case OPT_UNDEFINE:
            return 'U';
        // An unlisted kind still yields a visible line in the dump.
        default:
            return '?';
    }
}

// All added options come before the subtracted ones, so the output doesn't show how the two lists
// were interleaved.
void DumpOptions(const CCompilerSettings& settings, const std::string& indent, std::string& out) {
    for (const CCompilerOption& option : settings.added) {
        out += indent + "+ " + KindLetter(option.kind) + " " + option.value + "\n";
    }
    for (const CCompilerOption& option : settings.subtracted) {
        out += indent + "- " + KindLetter(option.kind) + " " + option.value + "\n";
    }
}

std::string JoinList(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) {
        // The separator depends on the text so far, not on the index: {"a", "b"} gives "a | b",
        // and an empty first item leaves no trace.
        out += (out.empty() ? "" : " | ") + item;
    }
    return out;
}

}  // namespace

std::string DumpProject(const CProject& project, const std::string& prefix) {
    std::string out;
    for (const auto& configuration : project.configurations) {
        out += "config " + configuration->name + " -> " + configuration->shortName + "\n";
        DumpOptions(*configuration->settings, "  ", out);
    }
    for (const auto& file : project.files) {
        out += "file " + CutPrefix(file->path, prefix) + " (" + file->fileName + ")\n";
        for (const auto& [name, settings] : file->settingsMap->settings) {
            out += "  [" + name + "]\n";
            DumpOptions(*settings, "    ", out);
        }
    }
    return out;
}

std::string DumpSettings(const CPreprocessorSettings& settings, const std::string& prefix) {
    return "I: " + JoinList(settings.includeDirs) + "\nD: " + JoinList(settings.defines) +
           "\nbase: " + CutPrefix(settings.baseDir, prefix) + "\n";
}
