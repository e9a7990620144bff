/*
 * Gives a dialog without controls its object name and title, nothing more.
 */
#include "Tpreobr8.h"

#include "AppContext.h"

namespace morvane {

Tpreobr8::Tpreobr8(AppContext& context, QWidget* parent) : QDialog(parent), c_(context)
{
    setObjectName(QStringLiteral("preobr8"));
    setWindowTitle(QStringLiteral("Преобразование структуры"));
}

} // namespace morvane
