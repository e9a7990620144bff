/*
 * Puts modal boxes, file dialogs and the opening of addresses behind one switch between real use
 * and test mode. Each entry point that would show or open something first looks at the shared
 * TestState: when it is on, texts and addresses are recorded and answers come from values set
 * beforehand; otherwise the Qt dialog or desktop service runs. Test mode has to be switched on
 * before answers are queued, because switching it clears them. Errors thrown in event handlers end
 * up in the same error box through guarded().
 */
#include "Dialogs.h"

#include "StoreError.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <deque>
#include <utility>

namespace morvane {

namespace {
// Question answers are single slots that fall back to No or Cancel once used, while file choices
// are queues, so several dialogs can be prepared in advance.
struct TestState {
    bool on = false;
    bool nextAnswer = false;
    MessageBox::Answer nextChoice = MessageBox::Answer::Cancel;
    std::function<void()> whileAsked;
    QStringList shown;
    std::deque<QString> nextFiles;
    std::deque<std::pair<QString, int>> nextSaves;
    QStringList opened;
};

TestState& state()
{
    static TestState s;
    return s;
}

QString title()
{
    return QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Morvane")
                                                            : QApplication::applicationDisplayName();
}
} // namespace

namespace {
// A message with an OK button; under test, recorded instead of shown.
void tell(QWidget* parent, const QString& text, QMessageBox::Icon icon)
{
    if (state().on) {
        state().shown << text;
        return;
    }
    QMessageBox box(icon, title(), text, QMessageBox::Ok, parent);
    box.exec();
}
} // namespace

void MessageBox::information(QWidget* parent, const QString& text)
{
    tell(parent, text, QMessageBox::NoIcon);
}

void MessageBox::error(QWidget* parent, const QString& text)
{
    tell(parent, text, QMessageBox::Critical);
}

bool MessageBox::question(QWidget* parent, const QString& text)
{
    if (state().on) {
        state().shown << text;
        const bool yes = state().nextAnswer;
        // The slots are emptied before the callback runs, so a question asked inside it neither
        // inherits this answer nor starts the callback again. The callback may set the answer for
        // a later question; this one returns the value saved above.
        state().nextAnswer = false;
        if (const std::function<void()> body = std::exchange(state().whileAsked, {}))
            body();
        return yes;
    }
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::No);
    // Esc or closing the box counts as No, so only an explicit Yes confirms.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

MessageBox::Answer MessageBox::ask(QWidget* parent, const QString& text)
{
    if (state().on) {
        state().shown << text;
        return std::exchange(state().nextChoice, Answer::Cancel);
    }
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

QString linkedKeyQuestion(long long n)
{
    // "У записи есть N связанных записей", in the form the number asks for.
    const long long tens = n % 100;
    const long long ones = n % 10;
    // The last digit picks the form, except for 11 to 14: 21 takes the singular, 11 does not.
    if (ones == 1 && tens != 11)
        return QStringLiteral("У записи есть %1 связанная запись. Изменить ключ и в ней?").arg(n);
    // 22 ends in 2 and takes this form; 112 also ends in 2, but its last two digits are 12, so it
    // falls through to the last one.
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14))
        return QStringLiteral("У записи есть %1 связанные записи. Изменить ключ и в них?").arg(n);
    return QStringLiteral("У записи есть %1 связанных записей. Изменить ключ и в них?").arg(n);
}

void MessageBox::setNextAnswer(Answer answer)
{
    state().nextChoice = answer;
}

void MessageBox::setTestMode(bool on)
{
    // Switching in either direction drops recorded texts, queued files and pending answers, so one
    // test leaves nothing to the next.
    state() = TestState{};
    state().on = on;
}

void MessageBox::setNextAnswer(bool yes, std::function<void()> whileAsked)
{
    state().nextAnswer = yes;
    // Replaces any callback still waiting; a call without one clears it.
    state().whileAsked = std::move(whileAsked);
}

QStringList MessageBox::takeShown()
{
    QStringList out;
    out.swap(state().shown);
    return out;
}

bool OpenDialog::execute(QWidget* parent)
{
    QString chosen;
    if (state().on) {
        // With nothing queued the path stays empty, which counts as a cancel below.
        if (!state().nextFiles.empty()) {
            chosen = state().nextFiles.front();
            state().nextFiles.pop_front();
        }
    } else {
        const QString dir = fileName_.isEmpty() ? QDir::currentPath() : QFileInfo(fileName_).absolutePath();
        chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Открыть"), dir, filter_);
    }
    // Returning here leaves both the previous choice and the current folder as they were.
    if (chosen.isEmpty())
        return false;
    // Made absolute before the current folder changes; a relative path would otherwise be resolved
    // against the new folder.
    fileName_ = QFileInfo(chosen).absoluteFilePath();
    QDir::setCurrent(QFileInfo(fileName_).absolutePath());
    return true;
}

void OpenDialog::setNextFileName(const QString& path)
{
    state().nextFiles.push_back(path);
}

int OpenDialog::pendingAnswers()
{
    return static_cast<int>(state().nextFiles.size());
}

QString SaveDialog::execute(QWidget* parent, const QString& caption, const QString& suggested,
                           const QStringList& filters, int& filter)
{
    // Set first, so the caller gets a defined index even when the test queue is empty.
    filter = 0;
    if (state().on) {
        if (state().nextSaves.empty())
            return {};
        // The pair is copied, not referenced, because pop_front() destroys the queue's element.
        const auto [path, index] = state().nextSaves.front();
        state().nextSaves.pop_front();
        filter = index;
        return path;
    }
    // The dialog reads this as the preselected type and writes the user's pick back into it.
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    QString chosenFilter = filters.value(0);
    const QString path =
        QFileDialog::getSaveFileName(parent, caption, suggested, filters.join(QStringLiteral(";;")), &chosenFilter);
    filter = indexOf(filters, chosenFilter);
    return path;
}

int SaveDialog::indexOf(const QStringList& filters, const QString& chosen)
{
    const qsizetype i = filters.indexOf(chosen);
    // A type string that is not in the list, such as an empty one, counts as the first type.
    return i < 0 ? 0 : static_cast<int>(i);
}

void SaveDialog::setNextFileName(const QString& path, int filter)
{
    state().nextSaves.emplace_back(path, filter);
}

void Desktop::openUrl(const QString& url)
{
    if (state().on) {
        state().opened << url;
        return;
    }
    QDesktopServices::openUrl(QUrl(url));
}

QStringList Desktop::takeOpened()
{
    QStringList out;
    out.swap(state().opened);
    return out;
}

void guarded(QWidget* parent, const std::function<void()>& body)
{
    try {
        body();
    } catch (const StoreError& e) {
        // Handlers are tried in order, so this one stands first to show a StoreError's text
        // without the general prefix.
        MessageBox::error(parent, QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        MessageBox::error(parent, QStringLiteral("Ошибка: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace morvane
