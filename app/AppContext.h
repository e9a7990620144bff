#pragma once

#include "TableSession.h"

namespace morvane {

class MainWindow;
class NewTableDialog;
class DataViewWindow;
class RecordEditor;
class SixToEightDialog;

// The program's session and the five forms. Only app/ sees the forms together;
// each form receives the session (and nothing above it).
struct AppContext : TableSession {
    MainWindow* Main = nullptr;
    NewTableDialog* Shag = nullptr;
    DataViewWindow* EditTable = nullptr;
    RecordEditor* InputData = nullptr;
    SixToEightDialog* preobr8 = nullptr;
};

} // namespace morvane
