// The open-file chooser of the workspace page and the source viewer dialog.
//
// Filters are given as the user reads them, "Label (*.a;*.b)", with the patterns inside the
// parentheses separated by ";". The chooser shows each label exactly as given and matches the
// patterns without regard to letter case; a pattern ending in ".*" also matches names without
// a dot, so "All Files (*.*)" lists every file, programs without an extension included. The
// toolkit's own dialog is used (never a desktop portal), so the labels and the matching are
// the same on every desktop. Returns a full path, or an empty string when the user cancels.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QFileDialog;
class QWidget;

// The dialog, set up for opening one existing file with the given filters, the first one
// selected; not shown yet.
std::unique_ptr<QFileDialog> NewOpenFileDialog(QWidget* parent, const QStringList& filters);

// Runs NewOpenFileDialog modally.
QString GetOpenFileName(QWidget* parent, const QStringList& filters);

// The name patterns that a filter such as "All Files (*.*)" matches: {"*.*", "*"}.
QStringList FilterPatterns(const QString& filter);
