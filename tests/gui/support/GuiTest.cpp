/*
 * Helpers for modal windows and byte files: whenModal queues a poll and returns at once, so its
 * body runs later from an event loop, while the others finish their work before returning.
 */
#include "GuiTest.h"

#include "Cp1251.h"

#include <QFile>

namespace morvane::test {

void whenModal(std::function<void(QWidget*)> body)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [body, poll] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            QTimer::singleShot(5, *poll);
            return;
        }
        body(w);
        // The body may have closed this window or left another on top; close it only while it is
        // still the active one.
        if (QApplication::activeModalWidget() == w)
            w->close();
    };
    QTimer::singleShot(0, *poll);
}

void closeModals()
{
    while (QWidget* w = QApplication::activeModalWidget())
        w->close();
}

std::string readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same result as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

void writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string cp(const char* utf8)
{
    std::string out;
    toCp1251(QString::fromUtf8(utf8), out);
    return out;
}

} // namespace morvane::test
