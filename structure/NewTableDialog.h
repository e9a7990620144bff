#pragma once

#include "Dialogs.h"
#include "GridData.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace morvane {

class StringGrid;
class TableSession;
namespace Ui {
class NewTableDialog;
}

// The new table structure dialog: the file name, eight fields with title and
// size, a key taken from a field of a parent table, and the writing of the new
// table file.
class NewTableDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewTableDialog(TableSession& context, QWidget* parent = nullptr);
    ~NewTableDialog() override;

    // Puts every control back to its default (the main window's "Да" does this before showing).
    void Reset();

signals:
    // A new table named `fileName` was created in the current folder.
    void tableCreated(const QString& fileName);

public:
    void onBack();
    void onCreate();
    void onFrameClicked();
    void onParentKeyToggled();
    void onParentFieldPicked();
    // Field N's use switch (N = 2..8): enables or disables its title and size.
    void onFieldUseToggled(int field);

    // Whether anything differs from what Reset put there.
    bool anythingTyped() const;

public slots:
    // Esc, the close box and the frame: with anything typed, only after "Да"
    // to "Закрыть без сохранения?".
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void clearParentList();
    // The first entry that cannot be written as Windows-1251, as a refusal; empty when all can.
    QString unencodableEntry() const;

    TableSession& c_;
    GridData list_;
    // Asks for the parent table.
    OpenDialog parentDialog_;
    // Field 1 is the key of a parent table's field picked from the list
    // (the mark "V" beside it says so); false again after a reset.
    bool keyPicked_ = false;

    // The controls as the form file lays them out; the fields' rows by their number.
    std::unique_ptr<Ui::NewTableDialog> ui_;
    // The controls the code works with, by what they are (their objectNames
    // are the form file's).
    QLineEdit* nameEdit_ = nullptr;        // Edit1: the file name
    QCheckBox* parentKeySwitch_ = nullptr; // CheckBox1: field 1 keyed on a parent table
    QLineEdit* parentFileEdit_ = nullptr;  // Edit2: the parent table's path
    StringGrid* parentFields_ = nullptr;   // StringGrid1: the parent's fields
    QLabel* keyMark_ = nullptr;            // Label9: "V" once a parent's field is picked
    QGroupBox* frame_ = nullptr;           // GroupBox13: clicked, it asks to close
    std::array<QCheckBox*, 8> useSwitches_{}; // [0] unused: field 1 is always in use
    std::array<QLineEdit*, 8> titleEdits_{};  // MaskEdit1, 3, ..., 15
    std::array<QLineEdit*, 8> sizeEdits_{};   // MaskEdit2, 4, ..., 16
};

} // namespace morvane
