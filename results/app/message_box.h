// The program's messages to the user: a box with the application title as caption and only an
// OK button, owned by the main window so that it opens over it. Tests install a handler that
// records the text and answers at once, so no box ever blocks a test.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

inline constexpr char kApplicationTitle[] = "Tallowmere";

using MessageBoxHandler = std::function<void(const QString& text, QMessageBox::Icon icon)>;

enum class CSaveChoice { kSave, kDiscard, kCancel };
using SaveQuestionHandler = std::function<CSaveChoice(const QString& text)>;

class QWidget;

// Shows text modally over the owner, or over the active window while there is no owner (or
// records it through the installed handler).
void TmMessageBox(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
// The window every box opens over, typically the main window; forgotten when it is destroyed.
void SetMessageBoxOwner(QWidget* owner);
QWidget* MessageBoxOwner();
// Replaces how messages are shown; an empty handler restores the real box. Returns the old one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Asks with Save, Discard and Cancel over the owner (or through the installed handler).
CSaveChoice TmAskToSave(const QString& text);
SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler);
