// Editing in a string grid's cell: a one-line editor laid over the current
// cell, which the grid opens, places as the rows and columns move, and closes
// once the text it holds was saved or given up.
#include "StringGrid.h"

#include "FormSupport.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

namespace morvane {

// The editor: the keys that end the editing go to the grid, all others stay
// in the line, so none reaches the window (Esc would close it, Enter press a
// button).
class CellEditor : public QLineEdit {
public:
    explicit CellEditor(StringGrid* grid) : QLineEdit(grid->viewport()), grid_(grid)
    {
        setObjectName(QStringLiteral("CellEditor"));
        setFrame(false);
        // The grid's face and ground, so the text stays where it stood in the cell.
        setFont(grid->font());
        setAutoFillBackground(true);
        // A typed text as long as the field allows or longer: the save refuses
        // what does not fit, as the record editor does.
        setMaxLength(32767);
    }

protected:
    bool event(QEvent* e) override
    {
        // Tab would move the focus before keyPressEvent sees it.
        if (e->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(e);
            if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                grid_->editorKey(key->key(), key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
                return true;
            }
        }
        // Esc is the editor's own, not a shortcut of the window.
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        const bool control = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            if (!control) {
                grid_->editorKey(e->key(), false);
                e->accept();
                return;
            }
            break;
        default:
            break;
        }
        QLineEdit::keyPressEvent(e);
        e->accept();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        // A menu or a message box over the editor leaves the editing as it is;
        // the focus going to another control ends it as Enter does.
        if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
            grid_->editorLeft();
    }

private:
    StringGrid* grid_;
};

void StringGrid::setCellEditing(CanEdit canEdit, CommitEdit commit)
{
    canEdit_ = std::move(canEdit);
    commit_ = std::move(commit);
    if (!canEdit_)
        cancelCellEdit();
    // A column made wider or narrower takes the editor with it.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &StringGrid::placeEditor, Qt::UniqueConnection);
}

bool StringGrid::isEditingCell() const
{
    return editor_ && editing_;
}

QLineEdit* StringGrid::cellEditor() const
{
    return isEditingCell() ? editor_ : nullptr;
}

bool StringGrid::editCurrentCell(EditStart how, const QString& typed)
{
    if (isEditingCell())
        return true;
    const int row = grid_->currentRow();
    const int column = column_;
    if (!canEdit_ || row < 1 || row > rowCount() || column < 0 || column >= model_->columnCount())
        return false;
    const std::optional<int> size = canEdit_(row, column, how);
    if (!size)
        return false;
    // The cell alone is current and selected while it is edited.
    moveTo(row, column, false, Reveal::Yes);
    editRow_ = row;
    editColumn_ = column;
    editSize_ = *size;
    if (!editor_) {
        editor_ = new CellEditor(this);
        connect(editor_, &QLineEdit::textChanged, this, [this] { showEditorLength(); });
    }
    const QModelIndex at = indexOfRow(row, column);
    const QString value = at.isValid() ? at.data().toString() : QString();
    editor_->setAlignment(at.isValid() ? Qt::Alignment(at.data(Qt::TextAlignmentRole).toInt()) : Qt::AlignLeft);
    // The editor's ground and text as the grid's cells, under any palette.
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    editor_->setPalette(p);
    editor_->setText(how == EditStart::Typing ? typed : value);
    if (how != EditStart::Typing)
        editor_->selectAll();
    editor_->setAccessibleName(model_->headerData(column, Qt::Horizontal).toString().trimmed());
    showEditorLength();
    editing_ = true;
    placeEditor();
    editor_->show();
    editor_->setFocus(Qt::OtherFocusReason);
    viewport()->update();
    emit cellEditing(true);
    return true;
}

void StringGrid::showEditorLength()
{
    if (!editor_)
        return;
    const int length = static_cast<int>(editor_->text().trimmed().size());
    const bool over = editSize_ >= 0 && length > editSize_;
    QPalette p = editor_->palette();
    const QColor red = lightPalette(this) ? QColor(200, 0, 0) : QColor(255, 120, 120);
    p.setColor(QPalette::Text, over ? red : palette().color(QPalette::Text));
    editor_->setPalette(p);
    editor_->setProperty("overLength", over);
    editor_->setToolTip(over ? QStringLiteral("Поле вмещает %1 знаков, введено %2").arg(editSize_).arg(length)
                             : QString());
}

void StringGrid::placeEditor()
{
    if (!isEditingCell())
        return;
    const QModelIndex at = indexOfRow(editRow_, editColumn_);
    QRect cell = at.isValid() ? visualRect(at) : QRect();
    // Out of sight with its row, and back with it; it keeps the focus.
    if (!cell.isValid() || !viewport()->rect().intersects(cell))
        cell = QRect(-cell.width() - 1000, -1000, std::max(cell.width(), 1), std::max(cell.height(), 1));
    // Inside the frame drawn round the edited cell.
    editor_->setGeometry(cell.adjusted(FocusFrameWidth, FocusFrameWidth, -FocusFrameWidth, -FocusFrameWidth + 1));
    viewport()->update();
}

void StringGrid::closeEditor()
{
    if (!editor_ || !editing_)
        return;
    closing_ = true;
    editing_ = false;
    const bool focused = editor_->hasFocus();
    if (focused)
        setFocus(Qt::OtherFocusReason);
    editor_->hide();
    closing_ = false;
    viewport()->update();
    emit cellEditing(false);
}

bool StringGrid::commitCellEdit()
{
    if (!isEditingCell())
        return true;
    if (committing_)
        return false;
    committing_ = true;
    bool saved = false;
    try {
        saved = !commit_ || commit_(editRow_, editColumn_, editor_->text());
    } catch (...) {
        committing_ = false;
        throw;
    }
    committing_ = false;
    if (!saved) {
        // Refused: the text stays, for the user to put right.
        if (isVisible() && QApplication::activeModalWidget() == window()) {
            editor_->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }
    closeEditor();
    return true;
}

void StringGrid::cancelCellEdit()
{
    closeEditor();
}

void StringGrid::editorKey(int key, bool shift)
{
    switch (key) {
    case Qt::Key_Escape:
        cancelCellEdit();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitCellEdit();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (commitCellEdit()) {
            // On to the next cell (Shift+Tab: the one before), as Tab walks the grid.
            QKeyEvent tab(QEvent::KeyPress, shift ? Qt::Key_Backtab : Qt::Key_Tab,
                          shift ? Qt::ShiftModifier : Qt::NoModifier);
            keyPressEvent(&tab);
        }
        return;
    default:
        return;
    }
}

void StringGrid::editorLeft()
{
    if (closing_ || committing_ || !isEditingCell())
        return;
    // A click into the grid itself: its press ends the editing.
    const QWidget* now = QApplication::focusWidget();
    if (now == this || now == viewport())
        return;
    commitCellEdit();
}

} // namespace morvane
