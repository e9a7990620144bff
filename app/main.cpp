#include "Morvane.h"
#include "MainWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // --help and --version answer on the terminal before any window system is
    // needed, so they work where no display is.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs("Использование: morvane [ФАЙЛ.qtb]\n"
                   "Простые таблицы в файлах QTB. С именем файла открывает таблицу в окне данных.\n\n"
                   "  -h, --help   эта справка\n"
                   "  --version    версия программы\n\n"
                   "Таблицы из командной строки: qtb --help. Подробнее: man morvane.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("morvane " MORVANE_VERSION "\n", stdout);
        return 0;
    }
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
