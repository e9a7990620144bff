#pragma once

#include <QIcon>

class QPushButton;

namespace morvane {

// The pictures on the program's buttons with a glyph.
enum class Glyph {
    New,     // a new file: "Да", "Создать..."
    Open,    // a file to open or take: "Открыть", "Взять" of the conversion
    Delete,  // "Удалить"
    Back,    // "Возврат", "Назад"
    ShowAll, // "Показать все": two pictures, the second for the disabled button
    Find,    // "Показать"
    Add,     // "Добавить"
    Edit,    // "Редакт."
    Save,    // "Сохранить"
    Run,     // "Выполнить"
};

// The desktop icon theme's picture of the glyph, or the program's own picture
// where the theme has none (or there is no theme at all).
QIcon glyphIcon(Glyph glyph);

// Puts the glyph on the button, left of its caption.
void setGlyph(QPushButton* button, Glyph glyph);

} // namespace morvane
