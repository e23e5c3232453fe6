// A small result written as text, for the tests of the graph answers and of the output
// formats. Header only, so that any engine folder's test binary can use it.
//
// One line per file that includes something or has lines, then "roots" and the top-level
// files:
//     main.cpp:42 > a.h b.h c.h?
//     b.h:12 > a.h
//     a.h:7
//     roots main.cpp
// A name ending in '?' is an include that was not found (the '?' is not part of the path);
// ":N" sets the line count, "@N" after an included name the line of its directive
// ("b.h > a.h@3"). A top-level file gets its own node, as the loader gives it;
// "root:" before a name in the roots line reuses the node of that path instead.
#pragma once

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scan/include_node.h"
#include "scan/node_store.h"

class CResultText {
public:
    explicit CResultText(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string first;
            if (!(words >> first)) {
                continue;
            }
            if (first == "roots") {
                for (std::string name; words >> name;) {
                    m_roots.push_back(name.rfind("root:", 0) == 0 ? Node(name.substr(5))
                                                                  : NewNode(name));
                }
                continue;
            }
            CIncludeNode* from = Node(first);
            std::string arrow;
            if (!(words >> arrow)) {
                continue;
            }
            for (std::string name; words >> name;) {
                int directiveLine = 0;
                const size_t at = name.rfind('@');
                if (at != std::string::npos) {
                    directiveLine = std::stoi(name.substr(at + 1));
                    name.erase(at);
                }
                m_store.AddChild(from, Node(name), directiveLine);
            }
        }
    }

    const std::vector<CIncludeNode*>& Roots() const { return m_roots; }
    CIncludeNode* Find(const std::string& path) const {
        auto found = m_byPath.find(path);
        return found == m_byPath.end() ? nullptr : found->second;
    }

private:
    struct CName {
        std::string path;
        bool notFound = false;
        int lines = 0;
    };
    static CName Describe(std::string name) {
        CName described;
        if (!name.empty() && name.back() == '?') {
            name.pop_back();
            described.notFound = true;
        }
        size_t colon = name.rfind(':');
        if (colon != std::string::npos && colon + 1 < name.size() &&
            name.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            described.lines = std::stoi(name.substr(colon + 1));
            name.erase(colon);
        }
        described.path = name;
        return described;
    }
    CIncludeNode* NewNode(const std::string& name) {
        const CName described = Describe(name);
        CIncludeNode* shared = Find(described.path);
        CIncludeNode* node = m_store.Add(described.path);
        node->notFound = described.notFound;
        node->lines = described.lines;
        if (shared) {
            // The top-level copy keeps the includes written for the path.
            for (size_t i = 0; i < shared->children.size(); ++i) {
                m_store.AddChild(node, shared->children[i], shared->IncludeLine(i));
            }
            node->lines = std::max(node->lines, shared->lines);
            node->notFound = shared->notFound;
        }
        return node;
    }
    CIncludeNode* Node(const std::string& name) {
        const CName described = Describe(name);
        CIncludeNode*& node = m_byPath[described.path];
        if (!node) {
            node = m_store.Add(described.path);
        }
        if (described.notFound) {
            node->notFound = true;
        }
        if (described.lines != 0) {
            node->lines = described.lines;
        }
        return node;
    }

    CNodeStore m_store;
    std::map<std::string, CIncludeNode*> m_byPath;
    std::vector<CIncludeNode*> m_roots;
};
