#pragma once

#include "TableSession.h"

namespace morvane {

class TMain;
class TShag;
class TEditTable;
class TInputData;
class Tpreobr8;

// The program's session and the five forms. Only app/ sees the forms together;
// each form receives the session (and nothing above it).
struct AppContext : TableSession {
    TMain* Main = nullptr;
    TShag* Shag = nullptr;
    TEditTable* EditTable = nullptr;
    TInputData* InputData = nullptr;
    Tpreobr8* preobr8 = nullptr;
};

} // namespace morvane
