// A small modeless find-only dialog: one text field, "Find Next" and "Cancel". It searches
// downwards only, so it offers no direction, letter-case or whole-word choices.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class CFindDialog : public QDialog {
    Q_OBJECT
public:
    explicit CFindDialog(const QString& initialText, QWidget* parent = nullptr);

    QLineEdit* TextEdit() const { return m_textEdit; }
    QPushButton* FindNextButton() const { return m_findNextButton; }

signals:
    // The user asked for the next match of text.
    void findNextRequested(const QString& text);

private:
    QLineEdit* m_textEdit = nullptr;
    QPushButton* m_findNextButton = nullptr;
};
