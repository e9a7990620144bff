#include "GuiTest.h"

#include "Cp1251.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <vector>

namespace morvane::test {

namespace {

// A whenModal wait: its poll, and where and in which test it was asked for.
struct ModalWait {
    QTimer* poll;
    QByteArray test;
    std::source_location where;
};

std::vector<ModalWait>& pendingWaits()
{
    static std::vector<ModalWait> waits;
    return waits;
}

// Takes the wait of `poll` off the list and stops its timer (deleted once
// control is back in the event loop, since it may be the one calling).
ModalWait endWait(QTimer* poll)
{
    auto& waits = pendingWaits();
    const auto it = std::find_if(waits.begin(), waits.end(), [poll](const ModalWait& w) { return w.poll == poll; });
    ModalWait ended = *it;
    waits.erase(it);
    poll->stop();
    poll->deleteLater();
    return ended;
}

void failWait(const ModalWait& wait, const char* why)
{
    QTest::qFail(qPrintable(QStringLiteral("whenModal: no modal window came up %1").arg(QLatin1String(why))),
                 wait.where.file_name(), int(wait.where.line()));
}

// A wait whose test is over, which can no longer fail it.
void abandon(const ModalWait& wait)
{
    qWarning("whenModal: the wait of %s at %s:%u ended with its test, no modal window having come up",
             wait.test.constData(), wait.where.file_name(), unsigned(wait.where.line()));
}

} // namespace

void whenModal(std::function<void(QWidget*)> body, std::chrono::milliseconds wait, std::source_location where)
{
    auto* poll = new QTimer;
    const QByteArray test(QTest::currentTestFunction());
    pendingWaits().push_back({poll, test, where});
    const QDeadlineTimer deadline(wait);
    const QString late = QStringLiteral("within %1 ms").arg(wait.count());
    QObject::connect(poll, &QTimer::timeout, [poll, body = std::move(body), deadline, late, test] {
        if (test != QTest::currentTestFunction()) {
            abandon(endWait(poll)); // its test ended without endModalWaits(): never run the body here
            return;
        }
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            if (deadline.hasExpired())
                failWait(endWait(poll), qPrintable(late));
            else
                poll->setInterval(5);
            return;
        }
        // Off the list before the body runs: it may open windows of its own.
        const std::function<void(QWidget*)> run = body;
        endWait(poll);
        run(w);
        if (QApplication::activeModalWidget() == w)
            closeWindow(w);
    });
    poll->start(0);
}

int endModalWaits()
{
    int ended = 0;
    while (!pendingWaits().empty()) {
        const ModalWait wait = endWait(pendingWaits().front().poll);
        ++ended;
        if (wait.test == QTest::currentTestFunction())
            failWait(wait, "before the test ended");
        else
            abandon(wait);
    }
    return ended;
}

void closeModals()
{
    while (QWidget* w = QApplication::activeModalWidget())
        closeWindow(w);
}

void closeWindow(QWidget* w)
{
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->done(QDialog::Rejected);
    else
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

QString unzipped(const QString& archive, const QString& member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    unzip.waitForFinished();
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

std::string cp(const char* utf8)
{
    std::string out;
    toCp1251(QString::fromUtf8(utf8), out);
    return out;
}

} // namespace morvane::test
