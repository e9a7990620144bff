#pragma once

#include "NewTable.h"
#include "QtbFormat.h"

#include <QDialog>

#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;

namespace morvane {

namespace Ui {
class AlterTableDialog;
}

// "Изменить структуру…": the field rows of a table (the new-table dialog's
// rows, filled from the table), where the user retitles, widens or narrows
// fields, ticks a free field to add it and unticks one to drop it; "Применить"
// asks about what would be lost and changes the table (and the child tables
// keyed on a changed field, when the user agrees), all or none.
class AlterTableDialog : public QDialog {
    Q_OBJECT
public:
    // The table at `path` (shown as `shownName`), whose descriptors are `header`.
    AlterTableDialog(const QString& shownName, std::string path, const Header& header, QWidget* parent = nullptr);
    ~AlterTableDialog() override;

    void onApply();
    // Field N's use switch (N = 2..8): enables or disables its title and size.
    void onFieldUseToggled(int field);
    // Whether anything differs from the table as it is.
    bool anythingChanged() const;

signals:
    // The structure of the table (and of `children`) was changed.
    void tableAltered(const QString& shownName);

protected:
    void reject() override;

private:
    NewTable entries() const;

    std::unique_ptr<Ui::AlterTableDialog> ui_;
    QString shownName_;
    std::string path_;
    Header header_;
    std::array<QCheckBox*, 8> useSwitches_{}; // [0] unused: field 1 is always in use
    std::array<QLineEdit*, 8> titleEdits_{};  // MaskEdit1, 3, ..., 15
    std::array<QLineEdit*, 8> sizeEdits_{};   // MaskEdit2, 4, ..., 16
    bool applied_ = false;
};

} // namespace morvane
