#include "Morvane.h"
#include "TMain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Morvane"));
    morvane::Morvane program;
    // The arguments as their bytes (Qt's own options taken out): a file name
    // that is no UTF-8 is opened by the bytes it has.
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    program.start(arguments);
    return QApplication::exec();
}
