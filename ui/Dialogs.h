#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace morvane {

// Every message box and Yes/No question of the program goes through here.
// A test switches on test mode: nothing is shown, every text is recorded and
// questions take the answer given in advance.
class MessageBox {
public:
    // One Russian sentence in a modal box.
    static void information(QWidget* parent, const QString& text);
    // The program's one error box, for errors that end an event handler.
    static void error(QWidget* parent, const QString& text);
    // A confirmation with the buttons Yes and No; true only for Yes.
    static bool question(QWidget* parent, const QString& text);

    // A question with Да, Нет and Отмена (the default, and Esc).
    enum class Answer { Yes, No, Cancel };
    static Answer ask(QWidget* parent, const QString& text);

    static void setTestMode(bool on);
    // The next question's answer; `whileAsked`, when given, runs while that
    // question is up, as what reaches the program while a real box waits
    // (a timer, a finished background job) runs then.
    static void setNextAnswer(bool yes, std::function<void()> whileAsked = {});
    // The next three-way question's answer (Отмена unless given).
    static void setNextAnswer(Answer answer);
    // Every text shown since the last take, oldest first.
    static QStringList takeShown();
};

// What a change of a main record's key asks when `n` linked records carry
// the key (the data view's cell and the record editor ask alike).
QString linkedKeyQuestion(long long n);

// An open-file dialog that, like its Windows namesake, keeps the last chosen
// file name: after a cancel it still holds the previous choice. Choosing a
// file makes its folder the current folder.
class OpenDialog {
public:
    explicit OpenDialog(QString filter = {}) : filter_(std::move(filter)) {}

    // Runs the dialog; returns whether the user chose a file.
    bool execute(QWidget* parent);
    const QString& fileName() const { return fileName_; }

    // Test mode: the next execute() returns this path (an empty one cancels).
    static void setNextFileName(const QString& path);
    static int pendingAnswers();

private:
    QString filter_;
    QString fileName_;
};

// A save-file dialog offering file types; the user picks the type among them.
class SaveDialog {
public:
    // Runs the dialog with `filters` as its file types; returns the chosen path
    // (empty when cancelled) and puts the index of the chosen type in `filter`.
    static QString execute(QWidget* parent, const QString& caption, const QString& suggested,
                           const QStringList& filters, int& filter);

    // Test mode: the next execute() returns this path and type (an empty path cancels).
    static void setNextFileName(const QString& path, int filter);

private:
    static int indexOf(const QStringList& filters, const QString& chosen);
};

// Opens an address with the desktop's URL opener; recorded in test mode.
class Desktop {
public:
    static void openUrl(const QString& url);
    static QStringList takeOpened();
};

// Runs an event handler's body. A StoreError or any other exception ends the
// handler and is shown once, in the program's error box.
void guarded(QWidget* parent, const std::function<void()>& body);

} // namespace morvane
