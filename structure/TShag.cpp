/*
 * Sets just an object name and a window title; Reset has an empty body.
 */
#include "TShag.h"

#include "AppContext.h"

namespace morvane {

TShag::TShag(AppContext& context, QWidget* parent) : QDialog(parent), c_(context)
{
    setObjectName(QStringLiteral("Shag"));
    setWindowTitle(QStringLiteral("Создание файла  "));
}

void TShag::Reset()
{
}

} // namespace morvane
