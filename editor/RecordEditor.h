#pragma once

#include "RecordCommands.h"
#include "Workspace.h"

#include <QDialog>

#include <array>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace morvane {

class TableSession;
class Anchors;
namespace Ui {
class RecordEditor;
}

// The record editor: one row per field of a table, "Сохранить" and "Назад".
// The same instance serves the main and the linked table, for adding and
// for editing; setUp prepares it before each showing.
class RecordEditor : public QDialog {
    Q_OBJECT
public:
    explicit RecordEditor(TableSession& context, QWidget* parent = nullptr);
    ~RecordEditor() override;

    // Height of the window's caption and borders in the design: the outer
    // height is the client height plus this.
    static constexpr int FrameHeight = 455 - 428;

    // Prepares the rows for `edit`, a record of the main table (the data
    // view's upper grid) or of the linked table (the lower grid): a row for each field in
    // use, captioned, sized and filled from the slot's Values; rows not in use
    // hidden and the form shrunk by 44 pixels for each. For the linked table
    // the first row holds the key and is read-only. "Сохранить" saves `edit`.
    void setUp(const RecordEdit& edit);
    // The edit set up last; once saved, Written and naming the record.
    const RecordEdit& edit() const { return edit_; }

    // "Сохранить": writes the record and closes, or refuses and stays open.
    void onSave();
    // "Назад": closes; nothing is written or reset.
    void onBack();

    // Whether any field the user can change differs from what the set-up put there.
    bool anythingTyped() const;

public slots:
    // Esc and the close box: with anything typed, only after "Да" to
    // "Закрыть без сохранения?".
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillRow(int k, const TableSlot& slot);
    // The count of characters beside row k's edit box: its text and colour,
    // and its place (inside the box's right end, or right of a narrow box).
    void showLength(int k);
    void placeLength(int k);
    // The edit texts in Windows-1251, or false after telling the user which
    // field cannot be stored as typed.
    bool takeTexts(std::array<std::string, 8>& texts);

    TableSession& c_;
    RecordEdit edit_;
    // The frame as the form file lays it out: the rows' panel and the button bar.
    std::unique_ptr<Ui::RecordEditor> ui_;
    QGroupBox* rowsPanel_ = nullptr;   // GroupBox1
    QGroupBox* buttonBar_ = nullptr;   // GroupBox2
    QPushButton* saveButton_ = nullptr; // BitBtn1: "Сохранить"
    QPushButton* backButton_ = nullptr; // BitBtn2: "Назад"
    // The rows, built into the panel: a caption box with its label and an edit box each.
    std::array<QGroupBox*, 8> captionBoxes_{};
    std::array<QLabel*, 8> labels_{};
    std::array<QLineEdit*, 8> edits_{};
    std::array<QLabel*, 8> lengths_{};
    // Each row's field size in characters; an edit box holds more, which the save refuses.
    std::array<int, 8> sizes_{};
    // The texts the set-up put into the edit boxes.
    std::array<QString, 8> initial_{};
    // The design widths of the edit boxes, as the set-up gives them.
    std::array<int, 8> widths_{};
    // The form file's design for all eight rows: the client size, the panel and the bar.
    QSize design_;
    QRect panel_;
    QRect bar_;
    QWidget* content_ = nullptr;
    Anchors* anchors_ = nullptr;
};

} // namespace morvane
