#include "TEditTable.h"

#include "AppContext.h"
#include "Cp1251.h"
#include "StringGrid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace morvane {

TEditTable::TEditTable(AppContext& context, QWidget* parent) : QDialog(parent), c_(context)
{
    setObjectName(QStringLiteral("EditTable"));
    setWindowTitle(QStringLiteral("Отображение данных"));
    Label1 = new QLabel(QStringLiteral("Файл:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    StringGrid1 = new StringGrid(c_.view.Grid1, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid2 = new StringGrid(c_.view.Grid2, this);
    StringGrid2->setObjectName(QStringLiteral("StringGrid2"));
}

void TEditTable::clearForOpen()
{
    Edit1->clear();
    c_.view.Grid1.reset();
    Edit2->clear();
    c_.view.Grid2.reset();
    syncFromData();
}

void TEditTable::syncFromData()
{
    if (listsSeen_ != c_.view.ListsRevision) {
        listsSeen_ = c_.view.ListsRevision;
        Label1->setText(QString::fromUtf8(c_.view.FileCaption));
        ComboBox1->clear();
        for (const auto& title : c_.view.SearchColumns)
            ComboBox1->addItem(fromCp1251(title));
        ComboBox2->clear();
        for (const auto& title : c_.view.SumColumns)
            ComboBox2->addItem(fromCp1251(title));
    }
    StringGrid1->sync();
    StringGrid2->sync();
}

} // namespace morvane
