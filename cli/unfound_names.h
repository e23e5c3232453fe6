// The unresolved include names of a result, for --unfound and --fail-on-unfound.
//
// A depth-first walk over the top-level files in order, each node's included files in
// order, every node expanded once: the names come in the order the walk first meets them,
// each name once. A top-level file is listed only when it could not be read (its node is
// marked not found), before the names of its includes.
#pragma once

#include <string>
#include <vector>

class CIncludeNode;

std::vector<std::string> CollectUnfoundNames(const std::vector<CIncludeNode*>& roots);
