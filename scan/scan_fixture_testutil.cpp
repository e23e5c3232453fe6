#include "scan/scan_fixture_testutil.h"

#include <unordered_set>

#include "scan/include_node.h"

void CRecordingListener::OnFileStarted(CIncludeNode* node) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back("started " + node->path);
}

void CRecordingListener::OnRootFinished(CIncludeNode* root) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back("root " + root->path);
}

void CRecordingListener::OnSearchFinished() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back("finished");
}

std::vector<std::string> CRecordingListener::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::map<std::string, int> CRecordingListener::StartCounts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<std::string, int> counts;
    const std::string started = "started ";
    for (const std::string& event : m_events) {
        if (event.compare(0, started.size(), started) == 0) {
            ++counts[event.substr(started.size())];
        }
    }
    return counts;
}

std::string DumpGraph(const CIncludeNode* root, const std::string& prefix) {
    struct CItem {
        const CIncludeNode* node;
        size_t depth;
    };
    std::string dump;
    std::unordered_set<const CIncludeNode*> reached;
    std::vector<CItem> pending{{root, 0}};
    while (!pending.empty()) {
        const CItem item = pending.back();
        pending.pop_back();
        const CIncludeNode* node = item.node;
        std::string path = node->path;
        if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0) {
            path.erase(0, prefix.size());
        }
        dump.append(item.depth * 2, ' ');
        dump += path + " lines=" + std::to_string(node->lines);
        if (node->notFound) {
            dump += " missing";
        }
        const bool repeat = !reached.insert(node).second;
        if (repeat) {
            dump += " (repeat)";
        }
        dump += '\n';
        if (repeat) {
            continue;
        }
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            pending.push_back({*child, item.depth + 1});
        }
    }
    return dump;
}

void DeleteNodes(std::list<CIncludeNode*>& nodes) {
    for (CIncludeNode* node : nodes) {
        delete node;
    }
    nodes.clear();
}
