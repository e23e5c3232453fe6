// A small modeless find-only dialog: one text field, "Match case", "Find Next", "Find Previous"
// and "Cancel". Finding goes around the ends of the tree, so it offers no wrap choice.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CFindDialog : public QDialog {
    Q_OBJECT
public:
    CFindDialog(const QString& initialText, bool matchCase, QWidget* parent = nullptr);

    QLineEdit* TextEdit() const { return m_textEdit; }
    QCheckBox* MatchCaseCheck() const { return m_matchCaseCheck; }
    QPushButton* FindNextButton() const { return m_findNextButton; }
    QPushButton* FindPreviousButton() const { return m_findPreviousButton; }

signals:
    // The user asked for the next (or previous) match of text.
    void findRequested(const QString& text, bool backwards, bool matchCase);

private:
    QLineEdit* m_textEdit = nullptr;
    QCheckBox* m_matchCaseCheck = nullptr;
    QPushButton* m_findNextButton = nullptr;
    QPushButton* m_findPreviousButton = nullptr;
};
