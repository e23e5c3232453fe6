// The base of the pages in the search-type sheet.
//
// The main view starts a search without knowing which page is showing: it asks the active page
// for its configured source (GetSearchSource) and, once the engine has reported the end of that
// search, tells the page that supplied it (OnSearchComplete). The base also carries the pages'
// share of the form's keyboard rule: Enter in any field of a page asks the view to start or stop
// a search, after the key has been handled (the request is queued, never sent). A page loads its
// settings the first time it is shown (OnInitDialog) and stores them when the sheet goes away
// (OnDestroy), so a page never shown leaves its settings as they were loaded.
//
// Also here: the drop-down history helpers that both pages use.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

class QComboBox;
class CSearchSource;

class CSearchPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CSearchPropertyPage(QWidget* parent = nullptr);
    ~CSearchPropertyPage() override;

    // Called on the user-interface thread while no search runs. Returns the page's own source,
    // configured from its controls, or null when no search is to start (the page has told the
    // user why). The page keeps ownership; the source stays valid until OnSearchComplete.
    virtual CSearchSource* GetSearchSource();
    // Called once per started search on the page that supplied its source, stopped or not.
    virtual void OnSearchComplete();
    // Whether the source last returned wants exact preprocessing whenever macros are on.
    virtual bool PrefersExactMode() const { return false; }

    // Runs OnDestroy when the page was ever initialised; the sheet calls it before it goes.
    void Destroy();
    bool IsInitialized() const { return m_initialized; }

signals:
    // Enter was pressed in a field of the page; queued, so it arrives after the key event.
    void startStopRequested();

protected:
    // Loads the page's settings into its controls; runs on the first show.
    virtual void OnInitDialog();
    // Stores the page's controls into the settings.
    virtual void OnDestroy();
    // Queues startStopRequested, as the hidden default button of the page would.
    void OnHiddenStartStop();

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InstallEnterHandling();

    bool m_initialized = false;
};

using CSearchPage = CSearchPropertyPage;

// Commits the combo's typed text to the top of its list: an entry equal to it, ignoring letter
// case, is replaced by the new spelling; an empty text changes nothing. Returns the text.
QString AddToComboHistory(QComboBox* combo);
// Fills the combo with the history in order and selects the first entry, if any.
void LoadComboHistory(QComboBox* combo, const std::vector<std::string>& history);
// Every list item of the combo, in order; typed text that was never committed is left out.
std::vector<std::string> ComboHistory(const QComboBox* combo);

// Bytes as the file system gives them, to and from the widgets' text.
QString FromLocal8(const std::string& text);
std::string ToLocal8(const QString& text);
