// Test helpers for the workspace readers: a temporary folder for project files written by a
// test (the shared CTempTree), and readable dumps of a loaded project, of resolved settings
// and of a result graph, so that a failing comparison shows the whole picture.
#pragma once

#include <string>
#include <string_view>

#include "platform/temp_tree_testutil.h"
#include "platform/text_testutil.h"
#include "scan/include_graph_testutil.h"
#include "scan/search_job.h"

class CProject;

// One line per configuration ("config <name> -> <short>") with its options indented below
// ("+ I dir" for added, "- D name" for subtracted; F, I, D, U for the four kinds), then one
// line per file ("file <path> (<fileName>)") with its own settings per configuration. prefix
// is cut from the front of paths.
std::string DumpProject(const CProject& project, const std::string& prefix);

// "I: a | b", "D: x | y" and "base: dir" lines; prefix is cut from the front of baseDir.
std::string DumpSettings(const CPreprocessorSettings& settings, const std::string& prefix);
