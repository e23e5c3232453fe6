// The one document of the program: the results of the last search or of the last opened
// results file, and the machinery that produces them.
//
// It owns the search job (whose node store owns every result node) and the search engine,
// and keeps the ordered top-level nodes the view displays. It saves and opens results files,
// refuses to open one while a search runs, and tells its observers before it deletes nodes so
// that nothing shows a deleted node. The job gets the view's listener as soon as a view is
// attached, so a search started after opening a file at start-up still reports to the view.
// Not here: dialogs for choosing files, the recent-file list and the title bar (main frame).
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <vector>

#include "scan/search_engine.h"
#include "scan/search_job.h"

class CIncludeNode;
class CSearchListener;

class CTallowmereDoc : public QObject {
    Q_OBJECT
public:
    explicit CTallowmereDoc(QObject* parent = nullptr);
    ~CTallowmereDoc() override;

    // The listener of the document's view; bound to the job at once and kept for new documents.
    void SetViewListener(CSearchListener* listener);

    // Empties the document and clears its path. True.
    bool OnNewDocument();
    // True when the file was opened (a file cut short too, with a message saying so), or when
    // the open was refused because a search runs (message 61212; nothing changes). False when the
    // file cannot be opened (nothing changes) or is not a results file (message 61213; the results
    // are then empty and the document is untitled).
    //
    // The file is read by load, which runs the reading it is given and returns false when the
    // user cancelled it; then nothing changes. Without one, the file is read at once.
    using LoadRunner = std::function<bool(const std::function<void()>& read)>;
    bool OnOpenDocument(const QString& path, const LoadRunner& load = {});
    // Writes the results file; false when it cannot be written (the old file stays).
    bool OnSaveDocument(const QString& path);
    void DeleteContents();
    // Changes the path and the title, unless the last open was refused.
    void SetPathName(const QString& path);
    // Deletes every result node and empties both lists; must not run during a search.
    void DeleteResults();
    // Runs the source viewer configuration, when one has been installed.
    void OnConfigureSourceViewer();
    void SetSourceViewerConfigurator(std::function<void()> run) { m_configureViewer = run; }

    const QString& GetPathName() const { return m_pathName; }
    // The file name with its extension, or "Untitled".
    QString GetTitle() const;
    bool IsOpenRefused() const { return m_bOpenRefused; }
    // How long the last open took to read its file; 0 for a new document.
    std::chrono::seconds LoadTime() const { return m_loadTime; }
    // Results that no file holds: set when a search leaves results, cleared by a save, an open
    // and a new document.
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified);

    CSearchJob& Job() { return m_searchJob; }
    CSearchEngine& Engine() { return m_searchEngine; }
    bool IsRunning() const { return m_searchEngine.IsRunning(); }

    std::vector<CIncludeNode*> m_topLevelNodes;  // not owned; a subset of the job's allNodes

signals:
    // Emitted before any node is deleted; whoever shows nodes lets go of them here.
    void resultsDeleting();
    void titleChanged();

private:
    CSearchJob m_searchJob;
    CSearchEngine m_searchEngine{&m_searchJob};
    bool m_bOpenRefused = false;
    bool m_modified = false;
    std::chrono::seconds m_loadTime{0};
    QString m_pathName;
    CSearchListener* m_viewListener = nullptr;
    std::function<void()> m_configureViewer;
};
