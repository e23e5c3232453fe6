#include "ui/open_file_dialog.h"

#include <QFileDialog>

QStringList FilterPatterns(const QString& filter) {
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close < open) {
        return {};
    }
    QStringList patterns;
    const QString inside = filter.mid(open + 1, close - open - 1);
    for (const QString& piece : inside.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = piece.trimmed();
        if (pattern.isEmpty()) {
            continue;
        }
        patterns.append(pattern);
        // "*.*" also means the names without a dot, as users expect of it.
        if (pattern.endsWith(QLatin1String(".*"))) {
            patterns.append(pattern.chopped(2));
        }
    }
    patterns.removeDuplicates();
    return patterns;
}

// The toolkit reads the patterns from the last parentheses, separated by blanks, and with
// HideNameFilterDetails shows only the text before them: so the label stays as given.
static QString ToolkitFilter(const QString& filter) {
    return filter + QStringLiteral(" (") + FilterPatterns(filter).join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

std::unique_ptr<QFileDialog> NewOpenFileDialog(QWidget* parent, const QStringList& filters) {
    auto dialog = std::make_unique<QFileDialog>(parent, QObject::tr("Open"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList toolkitFilters;
    for (const QString& filter : filters) {
        toolkitFilters.append(ToolkitFilter(filter));
    }
    dialog->setNameFilters(toolkitFilters);
    return dialog;
}

QString GetOpenFileName(QWidget* parent, const QStringList& filters) {
    std::unique_ptr<QFileDialog> dialog = NewOpenFileDialog(parent, filters);
    if (dialog->exec() != QDialog::Accepted) {
        return QString();
    }
    const QStringList chosen = dialog->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
