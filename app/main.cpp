#include "Morvane.h"
#include "TMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    morvane::Morvane program;
    program.start(QApplication::arguments());
    return QApplication::exec();
}
