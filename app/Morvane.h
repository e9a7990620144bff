#pragma once

#include "AppContext.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

class QTranslator;

namespace morvane {

class EnterPressesButtons;

// The running program: the five forms, created once in their fixed order and
// kept until the end.
class Morvane {
public:
    Morvane();
    ~Morvane();
    Morvane(const Morvane&) = delete;
    Morvane& operator=(const Morvane&) = delete;

    AppContext& context() { return *context_; }
    // Shows the main window; a table named as the first argument after the
    // program's name ("morvane FILE.qtb", as a file manager starts it) is
    // opened in the data view once the event loop runs. The arguments are
    // their bytes as given: a name that is no UTF-8 opens all the same. A
    // relative name is taken in the folder the program was started in, as
    // the user typed it, not in the remembered folder the main window shows.
    void start(const QList<QByteArray>& arguments);
    MainWindow* mainWindow() const { return context_->mainWindow; }

private:
    // The current folder when the program started, as bytes, taken before
    // the main window moves into the remembered folder; empty when it could
    // not be read.
    QByteArray startFolder_;
    // Qt's own texts (standard buttons, the file dialog) in Russian, as all of
    // the program's texts are.
    std::unique_ptr<QTranslator> qtTranslation_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<EnterPressesButtons> enterPresses_;
};

} // namespace morvane
