#pragma once

#include "DataViewData.h"
#include "RecordCommands.h"
#include "TableOperations.h"
#include "Workspace.h"

class QDialog;

namespace morvane {

class TMain;
class TShag;
class TEditTable;
class TInputData;
class Tpreobr8;

// What every form reaches: the one Workspace, what the table operations show
// in the data view, the table operations themselves, and the five forms.
struct AppContext {
    AppContext();

    Workspace ws;
    DataViewData view;
    TableOperations ops;
    RecordCommands records;

    TMain* Main = nullptr;
    TShag* Shag = nullptr;
    TEditTable* EditTable = nullptr;
    TInputData* InputData = nullptr;
    Tpreobr8* preobr8 = nullptr;

    // Brings the data view's widgets in line with `view` (before a message
    // box, a repaint, or the end of a handler).
    void syncViews();
};

// Shows a form modally, restoring it first if it is minimised.
int showModal(QDialog* dialog);

} // namespace morvane
