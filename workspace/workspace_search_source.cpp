#include "workspace/workspace_search_source.h"

#include "platform/cached_disk.h"
#include "platform/text_utils.h"
#include "scan/file_scanner.h"
#include "workspace/workspace_model.h"

void CWorkspaceSearchSource::Init(CWorkspace* workspace, std::string_view masks,
                                  std::string_view configurationName) {
    m_workspace = workspace;
    m_configurationName = configurationName;
    m_masks.clear();
    SplitList(masks, ";", m_masks);
    if (m_masks.empty()) {
        SplitList(kDefaultWorkspaceMasks, ";", m_masks);
    }
}

void CWorkspaceSearchSource::Begin(CStopEvent* stopEvent, CFileScanner* scanner) {
    CSearchSource::Begin(stopEvent, scanner);
    m_projectIndex = -1;
    m_fileIndex = 0;
    m_files.clear();
    m_currentConfiguration = nullptr;
    m_projects.clear();
    if (m_workspace == nullptr) {
        return;
    }
    for (const auto& project : m_workspace->projects) {
        m_projects.push_back(project.get());
    }
}

// Moves to the next project and collects its matching files; false when none is left.
bool CWorkspaceSearchSource::AdvanceProject() {
    if (m_projectIndex + 1 >= static_cast<int>(m_projects.size())) {
        // Stay past the end, so that further calls keep returning false.
        m_projectIndex = static_cast<int>(m_projects.size());
        return false;
    }
    ++m_projectIndex;
    m_fileIndex = 0;
    m_files.clear();
    const CProject* project = m_projects[static_cast<size_t>(m_projectIndex)];
    m_currentConfiguration = project->FindConfiguration(m_configurationName);
    if (m_currentConfiguration != nullptr) {
        project->CollectMatchingFiles(m_files, m_masks, m_currentConfiguration);
    }
    return true;
}

bool CWorkspaceSearchSource::GetNextFile(std::string& path) {
    while (m_fileIndex >= static_cast<int>(m_files.size())) {
        if (!AdvanceProject()) {
            return false;
        }
    }
    const CSourceFile* file = m_files[static_cast<size_t>(m_fileIndex)];
    CPreprocessorSettings settings;
    file->GetPreprocessorSettings(*m_currentConfiguration, settings, m_compilerMacros);
    path = file->path;
    if (m_scanner != nullptr) {
        m_scanner->Configure(settings);
        // A source written "Src\Main.C" for src/main.c is the file the compiler on Windows
        // reads; the node then carries the path as it is on disk.
        platform::CCachedDisk& disk = m_scanner->GetDisk();
        std::string onDisk;
        if (GetIgnoreCase() && !path.empty() && !disk.Stat(path).Exists() &&
            disk.FindIgnoringCase(path, onDisk)) {
            path = std::move(onDisk);
        }
    }
    ++m_fileIndex;
    return true;
}
