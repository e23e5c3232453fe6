/*
 * Turns a search's notifications into lines of text, appended in arrival order to one
 * mutex-guarded list that the queries copy or count.
 */
#include "scan/scan_fixture_testutil.h"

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
    // The copy is made before the lock is released, so later notifications cannot change what the
    // caller holds.
    return m_events;
}

std::map<std::string, int> CRecordingListener::StartCounts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<std::string, int> counts;
    const std::string started = "started ";
    for (const std::string& event : m_events) {
        // "started /p/a.c" counts towards "/p/a.c"; "root /p/a.c" and "finished" fail the prefix
        // test, so a path never started has no entry.
        if (event.compare(0, started.size(), started) == 0) {
            ++counts[event.substr(started.size())];
        }
    }
    return counts;
}
