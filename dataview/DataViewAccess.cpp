// The data view from the keyboard: the order Tab goes in, the search mode
// switch, and the sort in each grid's context menu.
#include "DataViewWindow.h"

#include "Dialogs.h"
#include "FormSupport.h"
#include "ControlAccess.h"
#include "StringGrid.h"
#include "ui_DataViewWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

void DataViewWindow::setUpAccess()
{
    // The mode label takes the focus before it takes its place in the order.
    makeSwitch(searchModeLabel_, [this] { guarded(this, [this] { onSearchLabelClicked(); }); });
    // Reading order: along the search row, down the main grid and its
    // commands, the linked table's row, the linked grid and its commands.
    setTabChain({showAllButton_, searchColumnBox_, searchModeLabel_, searchValueEdit_, searchButton_, mainFilter_, mainGrid_, addButton_, editButton_, deleteButton_, backButton_,
                 linkedFileEdit_, attachButton_, sumColumnBox_, sumButton_, sumEdit_, linkedFilter_, linkedGrid_, addLinkedButton_, editLinkedButton_, deleteLinkedButton_,
                 statusShowAll_});

    // The two tables' commands share their captions; their names tell them apart.
    nameControls(this, {{"BitBtn6", "Показать все записи"},
                        {"ComboBox1", "Поле поиска"},
                        {"Edit1", "Значение поиска"},
                        {"BitBtn5", "Показать найденные записи"},
                        {"Filter1", "Фильтр главной таблицы"},
                        {"StringGrid1", "Записи главной таблицы"},
                        {"BitBtn3", "Добавить запись в главную таблицу"},
                        {"BitBtn4", "Редактировать запись главной таблицы"},
                        {"BitBtn1", "Удалить запись главной таблицы"},
                        {"BitBtn2", "Возврат"},
                        {"Edit2", "Связанный файл"},
                        {"BitBtn7", "Взять связанный файл"},
                        {"ComboBox2", "Поле суммы"},
                        {"BitBtn11", "Посчитать сумму"},
                        {"Edit3", "Сумма"},
                        {"Filter2", "Фильтр связанной таблицы"},
                        {"StringGrid2", "Записи связанной таблицы"},
                        {"BitBtn8", "Добавить запись в связанную таблицу"},
                        {"BitBtn9", "Редактировать запись связанной таблицы"},
                        {"BitBtn10", "Удалить запись связанной таблицы"},
                        {"StatusShowAll", "Снова показать все записи"}});
    // The editable sum column list's own line edit answers for the list.
    sumColumnBox_->lineEdit()->setAccessibleName(sumColumnBox_->accessibleName());

    // The sort a click on a title gives, by the current cell's column, first in each grid's menu.
    for (int which : {0, 1}) {
        StringGrid* grid = which == 0 ? mainGrid_ : linkedGrid_;
        struct Sort {
            const char* caption;
            const char* name;
            bool byColumn, descending;
        };
        const Sort sorts[] = {{"Сортировать по возрастанию", "actionSortAscending", true, false},
                              {"Сортировать по убыванию", "actionSortDescending", true, true},
                              {"Как в файле", "actionSortFileOrder", false, false}};
        QAction* first = grid->actions().value(0);
        for (const Sort& sort : sorts) {
            auto* action = named(new QAction(QString::fromUtf8(sort.caption), grid), sort.name);
            grid->insertAction(first, action);
            connect(action, &QAction::triggered, this, [this, grid, which, sort] {
                guarded(this, [this, grid, which, sort] {
                    sortRows(which, sort.byColumn ? grid->currentColumn() : -1, sort.descending);
                });
            });
        }
        auto* separator = new QAction(grid);
        separator->setSeparator(true);
        grid->insertAction(first, separator);
    }
}

} // namespace morvane
