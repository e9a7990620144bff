/*
 * Lets the user pick deleted records of one table and makes them live again. The deleted records
 * are first listed into a local GridData, which a list model reads line by line while the modal
 * dialog is open. Once the dialog is accepted, the selected lines are turned into record numbers
 * through the same model, the numbers go to recallRecords, and the views are synced last. The
 * listing, the model and the dialog therefore have to stay alive until the numbers are gathered.
 */
#include "RecallDeleted.h"

#include "TableSession.h"
#include "Cp1251.h"
#include "DataViewCommands.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "GridData.h"
#include "Progress.h"
#include "Text.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace morvane {

namespace {
// The deleted records as the list shows them, one line a record, each read
// from the table when it comes into sight: any number of them lists at once.
class DeletedRecordsModel : public QAbstractListModel {
public:
    // Qt counts rows in int, so a longer listing is cut at INT_MAX lines. The grid is held by
    // reference and must outlive the model.
    DeletedRecordsModel(const GridData& grid, long long count, QObject* parent)
        : QAbstractListModel(parent), grid_(grid), count_(static_cast<int>(std::min<long long>(count, INT_MAX)))
    {
    }

    // A valid parent is a line of the list, and lines have no children in a flat list.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // DisplayRole gives the line's text and UserRole the bare record number; other roles get
        // an empty value, so the view falls back on its defaults.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole))
            return {};
        const long long n = number(index.row());
        if (role == Qt::UserRole)
            return n;
        QStringList values;
        // The last column holds the record number and is left out of the values: with 4 columns, 0
        // to 2 are joined. List row 0 is grid row 1, hence the + 1.
        for (int c = 0; c + 1 < grid_.columnCount(); ++c)
            values << fromCp1251(trim(grid_.cell(index.row() + 1, c)));
        // The number is filled in first and the values last, so a "%1" inside a field's text is
        // not taken for a placeholder.
        return QStringLiteral("№ %1: %2").arg(n).arg(values.join(QStringLiteral(" | ")));
    }

    // The record number of list row `row` (from 0).
    long long number(int row) const
    {
        long long n = 0;
        tryToInt(trim(grid_.cell(row + 1, grid_.columnCount() - 1)), n);
        return n;
    }

private:
    const GridData& grid_;
    int count_;
};
} // namespace

void recallDeleted(TableSession& c, Workspace::Slot s, QWidget* parent)
{
    TableSlot& slot = c.ws.slot(s);
    const bool linked = s == Workspace::Slot::Linked;
    // The linked slot needs the link to be on as well as a file; any other slot needs only its
    // file.
    if ((linked && !c.ws.LinkOn) || !slot.File) {
        MessageBox::information(parent, QString::fromUtf8(linked ? RecallNoLinked : RecallNoTable));
        return;
    }
    GridData deleted;
    const long long count = listDeleted(c.ws, s, deleted, [parent](const std::string& damage) {
        MessageBox::information(parent, QString::fromStdString(damage));
    });
    if (count == 0) {
        MessageBox::information(parent, QString::fromUtf8(RecallNoneDeleted));
        return;
    }

    // Declared after `deleted`, so the dialog and the model it owns are destroyed before the
    // listing they read.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("RecallDialog"));
    dialog.setWindowTitle(QStringLiteral("Восстановить удалённые записи"));
    auto* model = new DeletedRecordsModel(deleted, count, &dialog);
    auto* list = named(new QListView(&dialog), "ListBox1");
    // Every line is as high as the first, so no line is measured before it is in sight.
    list->setUniformItemSizes(true);
    list->setModel(model);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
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
    // With nothing selected the dialog stays open, so an accepted dialog comes with at least one
    // chosen line.
    QObject::connect(recall, &QPushButton::clicked, &dialog, [&] {
        if (!list->selectionModel()->hasSelection()) {
            MessageBox::information(&dialog, QString::fromUtf8(RecallNoneChosen));
            return;
        }
        dialog.accept();
    });
    QObject::connect(back, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The chosen lines by their ranges, in list order: a selection of
    // millions is never turned into an index a line.
    std::vector<long long> numbers;
    QItemSelection chosen = list->selectionModel()->selection();
    std::sort(chosen.begin(), chosen.end(),
              [](const QItemSelectionRange& a, const QItemSelectionRange& b) { return a.top() < b.top(); });
    for (const QItemSelectionRange& range : chosen)
        for (int row = range.top(); row <= range.bottom(); ++row)
            numbers.push_back(model->number(row));
    Progress progress(parent, QStringLiteral("Восстановление удалённых записей"));
    recallRecords(c.ws, c.view, c.ops, s, numbers, progress.callback());
    c.syncViews();
}

} // namespace morvane
