#include "RecallDeleted.h"

#include "TableSession.h"
#include "Cp1251.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

void recallDeleted(TableSession& c, Workspace::Slot s, QWidget* parent)
{
    TableSlot& slot = c.ws.slot(s);
    const bool linked = s == Workspace::Slot::Linked;
    if ((linked && !c.ws.LinkOn) || !slot.File) {
        MessageBox::information(parent, linked ? QStringLiteral("Не выбран связанный файл!")
                                               : QStringLiteral("Таблица не открыта!"));
        return;
    }
    const std::vector<DeletedRecord> deleted = deletedRecords(c.ws, s);
    if (deleted.empty()) {
        MessageBox::information(parent, QStringLiteral("Удалённых записей нет!"));
        return;
    }

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("RecallDialog"));
    dialog.setWindowTitle(QStringLiteral("Восстановить удалённые записи"));
    auto* list = named(new QListWidget(&dialog), "ListBox1");
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const DeletedRecord& d : deleted) {
        QStringList values;
        for (const std::string& v : d.Values)
            values << fromCp1251(v);
        auto* item = new QListWidgetItem(QStringLiteral("№ %1: %2").arg(d.Number).arg(values.join(QStringLiteral(" | "))),
                                         list);
        item->setData(Qt::UserRole, d.Number);
    }
    auto* recall = named(new QPushButton(QStringLiteral("Восстановить"), &dialog), "BitBtn1");
    auto* back = named(new QPushButton(QStringLiteral("Возврат"), &dialog), "BitBtn2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(recall);
    buttons->addWidget(back);
    auto* layoutBox = new QVBoxLayout(&dialog);
    layoutBox->addWidget(list);
    layoutBox->addLayout(buttons);
    dialog.resize(640, 360);
    QObject::connect(recall, &QPushButton::clicked, &dialog, [&] {
        if (list->selectedItems().isEmpty()) {
            MessageBox::information(&dialog, QStringLiteral("Не выбрано ни одной записи!"));
            return;
        }
        dialog.accept();
    });
    QObject::connect(back, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;

    std::vector<long long> numbers;
    for (const QListWidgetItem* item : list->selectedItems())
        numbers.push_back(item->data(Qt::UserRole).toLongLong());
    recallRecords(c.ws, c.view, c.ops, s, numbers);
    c.syncViews();
}

} // namespace morvane
