#pragma once

#include "TableSession.h"

namespace morvane {

class MainWindow;
class NewTableDialog;
class DataViewWindow;
class RecordEditor;
class SixToEightDialog;

// The program's session and the five forms. Only app/ sees the forms together;
// each form receives the session (and nothing above it). The windows keep
// their described objectNames ("Main", "Shag", "EditTable", "InputData",
// "preobr8"); here they are named by what they are.
struct AppContext : TableSession {
    MainWindow* mainWindow = nullptr;
    NewTableDialog* newTableDialog = nullptr;
    DataViewWindow* dataView = nullptr;
    RecordEditor* recordEditor = nullptr;
    SixToEightDialog* sixToEightDialog = nullptr;
};

} // namespace morvane
