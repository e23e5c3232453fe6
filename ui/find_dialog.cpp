/*
 * Builds a find dialog that searches nothing itself: it lays out the controls and turns a click on
 * either find button into findRequested, reading the text and the check box at that moment. A
 * click leaves the dialog open, so the receiver can get many requests before Cancel closes it.
 */
#include "ui/find_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CFindDialog::CFindDialog(const QString& initialText, bool matchCase, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Find"));
    setModal(false);
    // Closing deletes the dialog, so whoever opened it must not use a plain pointer to it
    // afterwards; a QPointer turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    m_textEdit = new QLineEdit(initialText);
    m_textEdit->selectAll();
    auto* label = new QLabel(tr("Fi&nd what:"));
    label->setBuddy(m_textEdit);
    m_findNextButton = new QPushButton(tr("&Find Next"));
    m_findNextButton->setDefault(true);
    // The textChanged handler is connected later and so misses the initial text; the first enabled
    // state is set here by the same rule.
    m_findNextButton->setEnabled(!initialText.isEmpty());
    m_findPreviousButton = new QPushButton(tr("Find &Previous"));
    m_findPreviousButton->setEnabled(!initialText.isEmpty());
    m_matchCaseCheck = new QCheckBox(tr("Match &case"));
    m_matchCaseCheck->setChecked(matchCase);
    auto* cancel = new QPushButton(tr("Cancel"));

    auto* fields = new QHBoxLayout;
    fields->addWidget(label);
    fields->addWidget(m_textEdit, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_findNextButton);
    buttons->addWidget(m_findPreviousButton);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->addLayout(fields);
    fieldColumn->addWidget(m_matchCaseCheck);
    fieldColumn->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fieldColumn, 1);
    layout->addLayout(buttons);

    // Only an empty field disables the buttons; a single space can be searched for.
    connect(m_textEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_findNextButton->setEnabled(!text.isEmpty());
        m_findPreviousButton->setEnabled(!text.isEmpty());
    });
    connect(m_findNextButton, &QPushButton::clicked, this, [this] {
        emit findRequested(m_textEdit->text(), false, m_matchCaseCheck->isChecked());
    });
    connect(m_findPreviousButton, &QPushButton::clicked, this, [this] {
        emit findRequested(m_textEdit->text(), true, m_matchCaseCheck->isChecked());
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}
