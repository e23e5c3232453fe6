/*
 * Ties a page's settings to its first show and its Destroy call, and turns Enter in its fields
 * into a queued start or stop request. The first show runs OnInitDialog and then puts the page's
 * event filter on every child widget; the filter sends a plain Enter to OnHiddenStartStop. The
 * free functions keep combo histories newest first and convert file name bytes to widget text and
 * back.
 */
#include "ui/search_page.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPushButton>

CSearchPropertyPage::CSearchPropertyPage(QWidget* parent) : QWidget(parent) {}

CSearchPropertyPage::~CSearchPropertyPage() = default;

CSearchSource* CSearchPropertyPage::GetSearchSource() {
    return nullptr;
}

void CSearchPropertyPage::OnSearchComplete() {}

void CSearchPropertyPage::OnInitDialog() {}

void CSearchPropertyPage::OnDestroy() {}

void CSearchPropertyPage::Destroy() {
    if (!m_initialized) {
        return;
    }
    // Cleared before the call, so a second Destroy does not store the settings again.
    m_initialized = false;
    OnDestroy();
}

void CSearchPropertyPage::OnHiddenStartStop() {
    // With the page as context, the queued call is dropped if the page is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { emit startStopRequested(); }, Qt::QueuedConnection);
}

void CSearchPropertyPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_initialized) {
        return;
    }
    m_initialized = true;
    OnInitDialog();
    // Comes after OnInitDialog so that widgets created there get the filter too; children added
    // later do not.
    InstallEnterHandling();
}

// Enter is taken from every field before the field sees it: an editable combo box would
// otherwise consume it.
void CSearchPropertyPage::InstallEnterHandling() {
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

static bool IsPlainEnter(const QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    // The Enter key of the number pad carries the keypad modifier, which must not count;
    // Ctrl+Enter is still refused.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier;
}

// A push button with the focus takes Enter as a click of its own, as in any dialog; a drop-down
// list that is open keeps Enter for choosing its entry.
bool CSearchPropertyPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !IsPlainEnter(static_cast<QKeyEvent*>(event))) {
        return QWidget::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // An open drop-down list is a window of its own, which is how it is told from the page's
    // fields.
    if (widget != nullptr && widget->window() != window()) {
        return QWidget::eventFilter(watched, event);
    }
    if (auto* button = qobject_cast<QPushButton*>(watched)) {
        button->click();
        return true;
    }
    OnHiddenStartStop();
    return true;
}

QString AddToComboHistory(QComboBox* combo) {
    const QString text = combo->currentText();
    const int found = combo->findText(text, Qt::MatchFixedString);
    if (found < 0 && text.isEmpty()) {
        return text;
    }
    if (found >= 0) {
        // Removing an entry can change the combo's current text, hence the copy taken at the
        // start. With "Foo" and "bar" listed, typing "BAR" gives "BAR", "Foo".
        combo->removeItem(found);
    }
    combo->insertItem(0, text);
    combo->setCurrentIndex(0);
    return text;
}

void LoadComboHistory(QComboBox* combo, const std::vector<std::string>& history) {
    for (const std::string& entry : history) {
        combo->addItem(FromLocal8(entry));
    }
    if (combo->count() > 0) {
        combo->setCurrentIndex(0);
    }
}

std::vector<std::string> ComboHistory(const QComboBox* combo) {
    std::vector<std::string> history;
    for (int i = 0; i < combo->count(); ++i) {
        history.push_back(ToLocal8(combo->itemText(i)));
    }
    return history;
}

QString FromLocal8(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

std::string ToLocal8(const QString& text) {
    return QFile::encodeName(text).toStdString();
}
