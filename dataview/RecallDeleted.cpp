#include "RecallDeleted.h"

#include "TableSession.h"
#include "Cp1251.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "Text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

namespace {
struct Deleted {
    long long number;
    QString text;
};

std::vector<Deleted> deletedRecords(Table& table, const RecordLayout& layout)
{
    std::vector<Deleted> out;
    if (table.isEmpty())
        return out;
    QtbFile::RecordWalker w = table.walk(layout, true);
    while (w.next()) {
        if (w.live())
            continue;
        long long n = 0;
        // A record whose number is no number cannot be named: it is left to a repair.
        if (!tryToInt(w.number(), n))
            continue;
        QStringList values;
        for (std::size_t i = 0; i < layout.Fields.size(); ++i)
            values << fromCp1251(w.value(i));
        out.push_back({n, QStringLiteral("№ %1: %2").arg(n).arg(values.join(QStringLiteral(" | ")))});
    }
    return out;
}
} // namespace

void recallDeleted(TableSession& c, Workspace::Slot s, QWidget* parent)
{
    TableSlot& slot = c.ws.slot(s);
    const bool linked = s == Workspace::Slot::Linked;
    if ((linked && !c.ws.LinkOn) || !slot.File) {
        MessageBox::information(parent, linked ? QStringLiteral("Не выбран связанный файл!")
                                               : QStringLiteral("Таблица не открыта!"));
        return;
    }
    const RecordLayout layout = slot.layout();
    const std::vector<Deleted> deleted = deletedRecords(slot.table(), layout);
    if (deleted.empty()) {
        MessageBox::information(parent, QStringLiteral("Удалённых записей нет!"));
        return;
    }

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("RecallDialog"));
    dialog.setWindowTitle(QStringLiteral("Восстановить удалённые записи"));
    auto* list = named(new QListWidget(&dialog), "ListBox1");
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const Deleted& d : deleted) {
        auto* item = new QListWidgetItem(d.text, list);
        item->setData(Qt::UserRole, d.number);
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

    for (const QListWidgetItem* item : list->selectedItems())
        slot.table().markLive(layout, item->data(Qt::UserRole).toLongLong());

    // The records brought back are shown: the main grid lists the listing
    // the user had, or every record when there was none; the linked grid
    // follows the current main row.
    Relisting after;
    if (!linked) {
        after.Main = listingShown(c.ws);
        if (after.Main.What == MainListing::Kind::Kept)
            after.Main.What = MainListing::Kind::All;
    }
    relist(c.ws, c.view, c.ops, after);
    c.syncViews();
}

} // namespace morvane
