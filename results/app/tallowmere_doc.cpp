#include "results/app/tallowmere_doc.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "platform/memory.h"
#include "results/app/message_box.h"
#include "results/results_file.h"
#include "scan/include_node.h"
#include "scan/node_store.h"
#include "ui/source_viewer_dialog.h"

CTallowmereDoc::CTallowmereDoc(QObject* parent) : QObject(parent) {
    // Owned by the main window, as a dialog without a parent of its own is, so that it opens
    // over it and stays in front of it.
    m_configureViewer = [] { CSourceViewerDlg(MessageBoxOwner()).exec(); };
}

// The view has stopped any search by now; the engine's destructor would wait otherwise.
CTallowmereDoc::~CTallowmereDoc() {
    if (m_searchEngine.IsRunning()) {
        (void)m_searchEngine.Stop(CSearchEngine::kInfinite);
    }
    DeleteResults();
}

void CTallowmereDoc::SetViewListener(CSearchListener* listener) {
    m_viewListener = listener;
    m_searchJob.listener = listener;
}

bool CTallowmereDoc::OnNewDocument() {
    DeleteContents();
    m_pathName.clear();
    m_loadTime = std::chrono::seconds(0);
    m_modified = false;
    m_searchJob.listener = m_viewListener;
    emit titleChanged();
    return true;
}

namespace {

// What one reading produces. Shared with the reading, which may outlive a cancelled open: the
// nodes are deleted with the last owner unless the document took them.
struct CLoadedResults {
    std::vector<CIncludeNode*> roots;
    CNodeStore nodes;
    bool loaded = false;
    bool incomplete = false;

    CLoadedResults() = default;
    CLoadedResults(const CLoadedResults&) = delete;
    CLoadedResults& operator=(const CLoadedResults&) = delete;
    ~CLoadedResults() {
        const bool held = !nodes.empty();
        nodes.Clear();
        if (held) {
            (void)platform::ReleaseFreedMemory();
        }
    }
};

}  // namespace

bool CTallowmereDoc::OnOpenDocument(const QString& path, const LoadRunner& load) {
    if (m_searchEngine.IsRunning()) {
        TmMessageBox(tr("You cannot load a file while a search is in progress."));
        m_bOpenRefused = true;
        return true;
    }
    m_bOpenRefused = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TmMessageBox(tr("Failed to open document."));
        return false;
    }
    file.close();
    auto results = std::make_shared<CLoadedResults>();
    const std::function<void()> read = [results, name = QFile::encodeName(path).toStdString()] {
        results->loaded =
            LoadResultsFile(name, results->roots, results->nodes, &results->incomplete);
    };
    const auto started = std::chrono::steady_clock::now();
    if (load) {
        if (!load(read)) {
            return false;
        }
    } else {
        read();
    }
    const auto loadTime = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started);
    DeleteContents();
    m_modified = false;
    m_loadTime = loadTime;
    if (!results->loaded) {
        // The old results are gone: keeping the old name would let Save overwrite that file
        // with an empty one.
        m_pathName.clear();
        emit titleChanged();
        TmMessageBox(QString::fromLatin1(kInvalidResultsFileMessage));
        return false;
    }
    m_topLevelNodes = std::move(results->roots);
    m_searchJob.allNodes = std::move(results->nodes);  // emptied just above
    emit titleChanged();
    if (results->incomplete) {
        TmMessageBox(QString::fromLatin1(kIncompleteResultsFileMessage));
    }
    return true;
}

bool CTallowmereDoc::OnSaveDocument(const QString& path) {
    if (!SaveResultsFile(QFile::encodeName(path).toStdString(), m_topLevelNodes)) {
        return false;
    }
    SetModified(false);
    return true;
}

void CTallowmereDoc::SetModified(bool modified) {
    if (m_modified == modified) {
        return;
    }
    m_modified = modified;
    emit titleChanged();
}

void CTallowmereDoc::DeleteContents() {
    DeleteResults();
}

void CTallowmereDoc::SetPathName(const QString& path) {
    if (m_bOpenRefused) {
        return;
    }
    m_pathName = QFileInfo(path).absoluteFilePath();
    emit titleChanged();
}

QString CTallowmereDoc::GetTitle() const {
    if (m_pathName.isEmpty()) {
        return tr("Untitled");
    }
    return QFileInfo(m_pathName).fileName();
}

void CTallowmereDoc::DeleteResults() {
    emit resultsDeleting();
    const bool held = !m_searchJob.allNodes.empty();
    m_searchJob.allNodes.Clear();
    m_topLevelNodes.clear();
    if (held) {
        (void)platform::ReleaseFreedMemory();
    }
}

void CTallowmereDoc::OnConfigureSourceViewer() {
    if (m_configureViewer) {
        m_configureViewer();
    }
}
