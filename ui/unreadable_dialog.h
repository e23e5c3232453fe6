// The list of what the last search met but could not read: one row per entry with its path
// and the reason, in the order the search met them. Read-only; the results never depend on it.
#pragma once

#include <QDialog>
#include <vector>

#include "scan/search_job.h"

class QTreeWidget;

class CUnreadableDialog : public QDialog {
    Q_OBJECT
public:
    CUnreadableDialog(const std::vector<CUnreadableEntry>& entries, QWidget* parent = nullptr);

    QTreeWidget* List() const { return m_list; }

private:
    QTreeWidget* m_list = nullptr;
};
