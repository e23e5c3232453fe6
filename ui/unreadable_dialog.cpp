#include "ui/unreadable_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

CUnreadableDialog::CUnreadableDialog(const std::vector<CUnreadableEntry>& entries, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Entries Not Read"));
    m_list = new QTreeWidget;
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({tr("Path"), tr("Reason")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    for (const CUnreadableEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QFile::decodeName(QByteArray::fromStdString(entry.path)));
        item->setText(1, QString::fromStdString(entry.reason));
    }
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(640, 320);
}
