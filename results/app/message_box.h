// The program's messages to the user: a box with the application title as caption and only an
// OK button. Tests install a handler that records the text and answers at once, so no box ever
// blocks a test.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

inline constexpr char kApplicationTitle[] = "Tallowmere";

using MessageBoxHandler = std::function<void(const QString& text, QMessageBox::Icon icon)>;

// Shows text modally over the active window (or records it through the installed handler).
void TmMessageBox(const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
// Replaces how messages are shown; an empty handler restores the real box. Returns the old one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
