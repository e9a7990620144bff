/*
 * Sets up a bare titled dialog holding a reference to the caller's context, which must outlive it.
 */
#include "TInputData.h"

#include "AppContext.h"

namespace morvane {

TInputData::TInputData(AppContext& context, QWidget* parent) : QDialog(parent), c_(context)
{
    setObjectName(QStringLiteral("InputData"));
    setWindowTitle(QStringLiteral("Редактирование данных"));
}

} // namespace morvane
