// Loading a workspace or project named on the command line, as the Workspace page's Load
// does: the extension (from the last '.', letter case ignored) picks the reader and whether
// the file is a whole workspace or a single project.
//
// Not here: the search itself, printing.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CWorkspace;

// The loaded workspace, or null with the messages to show, one per element, in order.
std::unique_ptr<CWorkspace> LoadWorkspaceFile(const std::string& path,
                                              std::vector<std::string>& messages);

// The configuration short names to offer: every configuration of every project in
// workspace order, each short name once (the first spelling when two differ only in the
// letter case of ASCII letters).
std::vector<std::string> OfferedConfigurations(const CWorkspace& workspace);

// True when some project has a configuration with exactly this short name.
bool HasConfiguration(const CWorkspace& workspace, const std::string& shortName);
