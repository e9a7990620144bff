// Damaged table files, each opened and listed through the real forms: the
// main window's "Открыть" with "Показать все" and "Показать", "Взять" as the
// linked table, the structure dialog's parent list and the conversion. Every
// case ends in a clear message or in the records that can be read, never in a
// crash, a hang or a write to the file; the record commands on the damaged
// files that do list never damage them further.
#include "ProgramWindows.h"
#include "ConfinedWrite.h"
#include "DataViewDriver.h"
#include "GuiTest.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "TableFile.h"
#include "SixToEightDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;
using tablefile::replaced;

namespace {
// The parent table "tovary": three fields, record 3 deleted. RecordLength 49.
const Header ParentHeader = tablefile::header({field(cp("Код"), 6), field(cp("Наименование"), 20), field(cp("Цена"), 8)});
const std::string Parent = tablefile::bytes(ParentHeader,
                                            {{"1001", cp("Гвозди"), "12,5"},
                                             {"1002", cp("Шурупы"), "7"},
                                             {"1003", cp("Клей"), "3"},
                                             {"1004", cp("Краска"), "20"}},
                                            {3});
constexpr int ParentLength = 6 + 20 + 8 + 15;
const QStringList ParentRows{"1001|Гвозди|12,5|1", "1002|Шурупы|7|2", "1004|Краска|20|4"};

// Its child "postavki", keyed by "Код": record 4 deleted. RecordLength 29.
const Header ChildHeader = tablefile::header({field(cp("Код"), 6, true, "*PK"), field(cp("Количество"), 8)});
const std::string Child =
    tablefile::bytes(ChildHeader, {{"1001", "10"}, {"1002", "5"}, {"1001", "7"}, {"1001", "1"}}, {4});
constexpr int ChildLength = 6 + 8 + 15;
// The linked records of parent row 1 ("1001").
const QStringList ChildRowsOf1001{"1001|10|1", "1001|7|3"};

// A table of the older six-field layout: its records follow six descriptors.
std::string sixFields(const std::string& eight)
{
    return eight.substr(0, 231) + eight.substr(307);
}
const std::string Old = sixFields(tablefile::bytes(
    tablefile::header({field(cp("Фамилия"), 12), field(cp("Имя"), 10)}),
    {{cp("Иванов"), cp("Пётр")}, {cp("Сидоров"), cp("Анна")}, {cp("Козлов"), cp("Олег")}}, {2}));

// The two descriptors the conversion adds.
std::string addedDescriptors()
{
    return "*PL0" + fitWidth(cp("Заголовок 7"), 30) + "20  " + "*PL0" + fitWidth(cp("Заголовок 8"), 30) + "20  ";
}

// Descriptor k (from 1) starts at 3 + (k - 1) * 38; its size at +34.
std::size_t descriptorAt(int k)
{
    return 3 + static_cast<std::size_t>(k - 1) * 38;
}

// The data rows of a grid as its view shows them, cells joined by "|"; none for a grid without records.
QStringList listedRows(StringGrid* g)
{
    QStringList out;
    for (int r = 1; r <= g->rowCount(); ++r) {
        g->scrollToRow(r);
        QStringList cells;
        for (int c = 0; c < g->model()->columnCount(); ++c)
            cells << g->indexOfRow(r, c).data().toString().trimmed();
        out << cells.join(QLatin1Char('|'));
    }
    // A grid without records shows one empty row.
    if (out.size() == 1 && out.first().count(QLatin1Char('|')) == out.first().size())
        out.clear();
    return out;
}

} // namespace

class DamagedFilesTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    // Each named damage, applied to the parent (opened, listed, written and
    // listed as a parent in the structure dialog), to the child (taken as the
    // linked table) and to the six-field table (converted).
    void namedDamages()
    {
        struct Case {
            const char* what;
            std::function<std::string(const std::string&)> damage; // none: a folder of the file's name
            QStringList open;      // the main window: "Открыть", the listings and the record commands
            QStringList take;      // "Взять" of the damaged child
            QStringList parent;    // the structure dialog's parent list
            QStringList convert;   // the conversion
        };
        const QString notQtb = "message: Это не QTB формат!";
        const QString noLink = "message: Нет связанного поля для родительской таблицы!";
        const QString notSix = "message: Эта структура имеет больше 6-ти полей или не QTB формат!";
        const QString converted = "message: Преобразование выполнено. Создан файл: old8.qtb";
        const QString cutEnd = "add: message: Файл «<dir>/case.qtb» повреждён: таблица обрезана или её конец испорчен. "
                               "Запись не добавлена.";
        const QStringList parentFields{"fields: Код|6|", "fields: Наименование|20|", "fields: Цена|8|"};
        // The whole parent as it lists and as its record commands go.
        const QStringList parentOpens{"columns: Код|Наименование|Цена|№ записи", "rows: " + ParentRows.join(" / "),
                                      "search Код=1001: 1001|Гвозди|12,5|1"};
        auto sizeCase = [&](const char* what, const std::string& size, const QString& reason) {
            return Case{what,
                        [size](const std::string& b) { return replaced(b, descriptorAt(2) + 34, fitWidth(size, 4)); },
                        {"message: Таблицу «<dir>/case.qtb» нельзя открыть. " + reason},
                        {"message: Таблицу «<dir>/child.qtb» нельзя открыть. " + reason},
                        {"fields: Код|6|", "fields: Наименование|" + QString::fromStdString(size).trimmed() + "|",
                         "fields: Цена|8|"},
                        {converted}};
        };
        const std::vector<Case> cases{
            {"a file of 0 bytes", [](const std::string&) { return std::string(); }, {notQtb}, {notQtb, noLink},
             {notQtb}, {notSix}},
            {"an unknown marker in descriptor 3",
             [](const std::string& b) { return replaced(b, descriptorAt(3), "*XY"); },
             // Reading the header stops there: fields 1 and 2 remain, whose
             // layout does not describe the records.
             {"message: Таблицу «<dir>/case.qtb» нельзя открыть. Её заголовок не описывает её записи: файл "
              "повреждён."},
             // The child's descriptor 3 is not in use: nothing changes.
             {"linked: " + ChildRowsOf1001.join(" / "), "linked add: written", "linked edit: written",
              "linked delete: written"},
             parentFields,
             {converted}},
            sizeCase("size \"abc\"", "abc", "Длина поля 2 («abc») не является целым числом."),
            sizeCase("size \"0\"", "0", "Недопустимая длина поля 2: «0». Длина поля должна быть от 1 до 1024."),
            sizeCase("size \"-5\"", "-5", "Недопустимая длина поля 2: «-5». Длина поля должна быть от 1 до 1024."),
            sizeCase("size of blanks", "  ", "Длина поля 2 («») не является целым числом."),
            sizeCase("size \"9999\"", "9999",
                     "Недопустимая длина поля 2: «9999». Длина поля должна быть от 1 до 1024."),
            {"a zero byte inside a title",
             // A descriptor is read as one item: its text ends at the zero
             // byte, so field 2 keeps "На" of its title and loses its size.
             [](const std::string& b) { return replaced(b, descriptorAt(2) + 4 + 2, std::string(1, '\0')); },
             {"message: Таблицу «<dir>/case.qtb» нельзя открыть. Длина поля 2 («») не является целым числом."},
             {"message: Таблицу «<dir>/child.qtb» нельзя открыть. Длина поля 2 («») не является целым числом."},
             {"fields: Код|6|", "fields: На||", "fields: Цена|8|"},
             {converted}},
            {"a zero byte inside a value",
             // At the start of field 2 of record 2: the value reads as nothing.
             [](const std::string& b) {
                 const std::size_t length = b.size() == Parent.size() ? ParentLength : ChildLength;
                 return replaced(b, 307 + length + 4 + 6, std::string(1, '\0'));
             },
             {"columns: Код|Наименование|Цена|№ записи", "rows: 1001|Гвозди|12,5|1 / 1002||7|2 / 1004|Краска|20|4",
              "search Код=1001: 1001|Гвозди|12,5|1", "add: written", "edit: written", "delete: written"},
             {"linked: " + ChildRowsOf1001.join(" / "), "linked add: written", "linked edit: written",
              "linked delete: written"},
             parentFields,
             {converted}},
            {"a record number that is not a number, in the last record",
             [](const std::string& b) { return replaced(b, b.size() - 11, "x7      "); },
             {"columns: Код|Наименование|Цена|№ записи", "rows: 1001|Гвозди|12,5|1 / 1002|Шурупы|7|2 / 1004|Краска|20|x7",
              "search Код=1001: 1001|Гвозди|12,5|1",
              "add: message: Файл «<dir>/case.qtb» повреждён: номер последней записи «x7» не является целым числом. "
              "Запись не добавлена.",
              "edit: written", "delete: written"},
             {"linked: " + ChildRowsOf1001.join(" / "),
              "linked add: message: Файл «<dir>/child.qtb» повреждён: номер последней записи «x7» не является целым "
              "числом. Запись не добавлена.",
              "linked edit: written", "linked delete: written"},
             parentFields,
             {converted}},
            {"a record number that is not a number, in the first record",
             [](const std::string& b) { return replaced(b, 307 + (b.size() == Parent.size() ? ParentLength : ChildLength) - 8, "x1      "); },
             {"columns: Код|Наименование|Цена|№ записи", "rows: 1001|Гвозди|12,5|x1 / 1002|Шурупы|7|2 / 1004|Краска|20|4",
              "search Код=1001: 1001|Гвозди|12,5|x1", "add: written", "edit: message: Номер записи «x1» не является целым числом.",
              "delete: message: Номер записи «x1» не является целым числом."},
             {"linked: 1001|10|x1 / 1001|7|3", "linked add: written",
              "linked edit: message: Номер записи «x1» не является целым числом.",
              "linked delete: message: Номер записи «x1» не является целым числом."},
             parentFields,
             {converted}},
            {"a missing end tag", [](const std::string& b) { return b.substr(0, b.size() - 3); },
             {parentOpens[0], parentOpens[1], parentOpens[2], cutEnd, "edit: written", "delete: written"},
             {"linked: " + ChildRowsOf1001.join(" / "),
              "linked add: message: Файл «<dir>/child.qtb» повреждён: таблица обрезана или её конец испорчен. "
              "Запись не добавлена.",
              "linked edit: written", "linked delete: written"},
             parentFields,
             {converted}},
            {"a folder named like a table", nullptr,
             {"message: Не удалось открыть файл «<dir>/case.qtb»: это папка, а не файл."},
             {"message: Не удалось открыть файл «<dir>/child.qtb»: это папка, а не файл."},
             {"message: Не удалось открыть файл «<dir>/case.qtb»: это папка, а не файл."},
             {"message: Не удалось открыть файл «<dir>/old.qtb»: это папка, а не файл."}},
            {"a file of another format",
             [](const std::string&) {
                 // The start of a PNG image.
                 return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 33) +
                        std::string(400, '\x7f');
             },
             {notQtb}, {notQtb, noLink}, {notQtb}, {notSix}},
        };

        for (const Case& c : cases) {
            const QString what = QString::fromUtf8(c.what);
            place("case.qtb", c.damage, Parent);
            QCOMPARE(openThroughMain("case.qtb", true), c.open);
            place("child.qtb", c.damage, Child);
            QCOMPARE(takeAsLinked("child.qtb", true), c.take);
            place("case.qtb", c.damage, Parent);
            QCOMPARE(listAsParent("case.qtb"), c.parent);
            place("old.qtb", c.damage, Old);
            QCOMPARE(convert("old.qtb"), c.convert);
            QVERIFY2(!failed, qPrintable(what));
        }
    }

    // The parent cut at every length from 0 to its full size: the main window
    // lists every whole record and at most the one cut record after them; no
    // record is added to a cut table, and an edit or a delete stays inside a
    // whole record.
    void parentCutAtEveryLength()
    {
        const std::string whole = Parent;
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            const std::string bytes = whole.substr(0, cut);
            writeFile(dir + "/case.qtb", bytes);
            const QStringList got = openThroughMain("case.qtb", true);
            QVERIFY2(!failed, qPrintable(QString::number(cut)));
            const QString where = QStringLiteral("cut at %1: ").arg(cut) + got.join(" ; ");
            if (cut < 3) {
                QVERIFY2(got == QStringList{"message: Это не QTB формат!"}, qPrintable(where));
                continue;
            }
            QVERIFY2(!got.isEmpty(), qPrintable(where));
            if (got.first().startsWith("message: ")) {
                // Only a header cut before field 1's in-use flag (at byte 6),
                // which leaves field 1 not in use, or inside the size of a
                // field in use ends so.
                const bool noFieldOne = cut <= 6 && got.first().contains("поле 1 не используется");
                const bool noSize = cut > 6 && cut < 307 && got.first().contains("не является целым числом");
                QVERIFY2(got.size() == 1 && (noFieldOne || noSize), qPrintable(where));
                continue;
            }
            if (cut < 307) {
                // The header is cut: its fields may be fewer, no record is
                // read, and every record command ends in a message.
                QVERIFY2(got.size() >= 2 && got[1] == "rows: ", qPrintable(where));
                for (const QString& line : got.mid(2))
                    QVERIFY2(line.contains(": message: "), qPrintable(where));
                continue;
            }
            QCOMPARE(got.first(), QStringLiteral("columns: Код|Наименование|Цена|№ записи"));
            // The live records wholly inside the cut file are listed as in the
            // whole file; a record cut short may follow them.
            const int wholeRecords = static_cast<int>((cut - 307) / ParentLength);
            QStringList expected;
            for (int n = 1; n <= wholeRecords; ++n)
                if (n != 3)
                    expected << ParentRows[n < 3 ? n - 1 : n - 2];
            const QStringList rows = got[1].mid(6).split(" / ", Qt::SkipEmptyParts);
            QVERIFY2(rows.mid(0, expected.size()) == expected && rows.size() <= expected.size() + 1, qPrintable(where));
            if (cut < whole.size())
                QVERIFY2(got.contains(QStringLiteral("add: message: Файл «<dir>/case.qtb» повреждён: таблица обрезана или "
                                                     "её конец испорчен. Запись не добавлена.")),
                         qPrintable(where));
            else
                QVERIFY2(got.contains("add: written") && got.contains("edit: written") && got.contains("delete: written"),
                         qPrintable(where));
            if (wholeRecords >= 1)
                QVERIFY2(got.contains("edit: written") && got.contains("delete: written"), qPrintable(where));
        }
    }

    // The child cut at every length, taken as the linked table of the whole
    // parent: the linked grid shows the whole records of key 1001 and at most
    // one cut record; linked writes damage nothing further.
    void childCutAtEveryLength()
    {
        const std::string whole = Child;
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            writeFile(dir + "/child.qtb", whole.substr(0, cut));
            const QStringList got = takeAsLinked("child.qtb", true);
            QVERIFY2(!failed, qPrintable(QString::number(cut)));
            const QString where = QStringLiteral("cut at %1: ").arg(cut) + got.join(" ; ");
            QVERIFY2(!got.isEmpty(), qPrintable(where));
            if (got.first().startsWith("message: ")) {
                // Not a table, the key cut off, or the size of field 2 cut off.
                QVERIFY2(cut < 307, qPrintable(where));
                continue;
            }
            if (cut < 307) {
                for (const QString& line : got.mid(1))
                    QVERIFY2(line.contains(": message: "), qPrintable(where));
                continue;
            }
            const int wholeRecords = static_cast<int>((cut - 307) / ChildLength);
            QStringList expected;
            if (wholeRecords >= 1)
                expected << ChildRowsOf1001[0];
            if (wholeRecords >= 3)
                expected << ChildRowsOf1001[1];
            const QStringList rows = got.first().mid(8).split(" / ", Qt::SkipEmptyParts);
            QVERIFY2(rows.mid(0, expected.size()) == expected && rows.size() <= expected.size() + 1, qPrintable(where));
            if (cut < whole.size())
                QVERIFY2(got.contains(QStringLiteral("linked add: message: Файл «<dir>/child.qtb» повреждён: таблица "
                                                     "обрезана или её конец испорчен. Запись не добавлена.")),
                         qPrintable(where));
        }
    }

    // The parent cut at every length as a parent in the structure dialog: the
    // fields of the whole descriptors in use are listed as in the whole file.
    void parentListCutAtEveryLength()
    {
        const QStringList all{"fields: Код|6|", "fields: Наименование|20|", "fields: Цена|8|"};
        for (std::size_t cut = 0; cut <= 3 + 8 * 38 + 20; ++cut) {
            writeFile(dir + "/case.qtb", Parent.substr(0, cut));
            const QStringList got = listAsParent("case.qtb");
            QVERIFY2(!failed, qPrintable(QString::number(cut)));
            const QString where = QStringLiteral("cut at %1: ").arg(cut) + got.join(" ; ");
            if (cut < 3) {
                QVERIFY2(got == QStringList{"message: Это не QTB формат!"}, qPrintable(where));
                continue;
            }
            const int wholeDescriptors = std::min(3, static_cast<int>((cut - 3) / 38));
            QVERIFY2(got.mid(0, wholeDescriptors) == all.mid(0, wholeDescriptors) && got.size() <= wholeDescriptors + 1,
                     qPrintable(where));
        }
    }

    // The six-field table cut at every length: too short for a six-field
    // table, it is refused; otherwise its bytes are converted as they are.
    void oldTableCutAtEveryLength()
    {
        for (std::size_t cut = 0; cut <= Old.size(); ++cut) {
            writeFile(dir + "/old.qtb", Old.substr(0, cut));
            const QStringList got = convert("old.qtb");
            QVERIFY2(!failed, qPrintable(QString::number(cut)));
            const QString where = QStringLiteral("cut at %1: ").arg(cut) + got.join(" ; ");
            // A six-field table without records is 245 bytes long.
            QVERIFY2(got == QStringList{cut < 245 ? "message: Эта структура имеет больше 6-ти полей или не QTB формат!"
                                                  : "message: Преобразование выполнено. Создан файл: old8.qtb"},
                     qPrintable(where));
        }
    }

private:
    // Writes `base` with `damage` applied as `name`, or makes a folder of that
    // name when there is no damage function.
    void place(const QString& name, const std::function<std::string(const std::string&)>& damage,
               const std::string& base)
    {
        const QString path = dir + "/" + name;
        QDir(path).removeRecursively();
        QFile::remove(path);
        if (damage)
            writeFile(path, damage(base));
        else
            QVERIFY(QDir(dir).mkdir(name));
    }

    QStringList takeMessages()
    {
        QStringList out;
        for (QString m : MessageBox::takeShown())
            out << "message: " + m.replace(dir, "<dir>");
        return out;
    }

    // The file or folder's bytes, to tell that nothing was written.
    std::string snapshot(const QString& name) const
    {
        const QFileInfo info(dir + "/" + name);
        return info.isDir() ? std::string("<folder>") : readFile(info.filePath());
    }

    void expectUnchanged(const QString& name, const std::string& before, const char* after)
    {
        if (snapshot(name) != before) {
            failed = true;
            qWarning("%s changed the file %s", after, qPrintable(name));
        }
    }

    // Runs one record command whose window (the record editor) may open;
    // the editor's body types and saves. Reports "<label>: written" when the
    // file changed, as a record command may change it, or the messages.
    void recordCommand(QStringList& out, const QString& label, QWidget* view, const char* button, const QString& name,
                       int recordLength, const std::function<void(QWidget*)>& editorBody)
    {
        const std::string before = snapshot(name);
        onModalFrom(
            view, [&] { QTest::mouseClick(control<QPushButton>(view, button), Qt::LeftButton); },
            [&](QWidget* editor) {
                editorBody(editor);
                QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
                // A refused or failed save keeps the editor open: leave it.
                if (editor->isVisible())
                    QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
            });
        QApplication::processEvents();
        const std::string after = snapshot(name);
        const std::string fault = confinedWriteFault(before, after, recordLength);
        if (!fault.empty()) {
            failed = true;
            qWarning("%s on %s: %s", qPrintable(label), qPrintable(name), fault.c_str());
        }
        const QStringList shown = takeMessages();
        if (after != before)
            out << label + ": written";
        for (const QString& m : shown)
            out << label + ": " + m;
    }

    // "Открыть" in the main window on `name`; when the data view opens, its
    // columns, "Показать все", "Показать" on the first column for the first
    // listed value and, if `write`, "Добавить", "Редакт." and "Удалить" with
    // their saves.
    QStringList openThroughMain(const QString& name, bool write)
    {
        QStringList out;
        selectFile(name);
        const std::string before = snapshot(name);
        bool viewShown = false;
        onModalFrom(nullptr, [&] { QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton); },
                    [&](QWidget* view) {
            viewShown = true;
            AppContext& c = fx.context();
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            out << takeMessages();
            out << "columns: " + shownHeaders(g1).join('|');
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            out << takeMessages();
            const QStringList rows = listedRows(g1);
            out << "rows: " + rows.join(" / ");
            if (!rows.isEmpty()) {
                const QString value = rows.first().section('|', 0, 0);
                auto* columns = control<QComboBox>(view, "ComboBox1");
                columns->setCurrentIndex(0);
                control<QLineEdit>(view, "Edit1")->setText(value);
                if (!value.trimmed().isEmpty()) {
                    QTest::mouseClick(control<QPushButton>(view, "BitBtn5"), Qt::LeftButton);
                    out << takeMessages();
                    out << "search " + columns->currentText().trimmed() + "=" + value + ": " + listedRows(g1).join(" / ");
                    // Back to the whole listing, its first row current.
                    QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
                    out << takeMessages();
                }
            }
            expectUnchanged(name, before, "listing");
            if (!write)
                return;
            const int length = c.ws.MainTable.RecordLength;
            recordCommand(out, "add", view, "BitBtn3", name, length, [](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit1")->setText("9999");
            });
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            takeMessages();
            recordCommand(out, "edit", view, "BitBtn4", name, length, [](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit1")->setText("5555");
            });
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            takeMessages();
            recordCommand(out, "delete", view, "BitBtn1", name, length, [](QWidget*) {});
        });
        closeModals();
        if (!viewShown) {
            out << takeMessages();
            expectUnchanged(name, before, "opening");
        }
        return out;
    }

    // Opens the whole parent as "tovary.qtb", lists it, and takes `name` with
    // "Взять": the messages, the linked rows of parent row 1 and, if `write`,
    // the linked table's record commands.
    QStringList takeAsLinked(const QString& name, bool write)
    {
        writeFile(dir + "/tovary.qtb", Parent);
        QStringList out;
        selectFile("tovary.qtb");
        const std::string before = snapshot(name);
        onModalFrom(nullptr, [&] { QTest::mouseClick(control<QPushButton>(main, "BitBtn1"), Qt::LeftButton); },
                    [&](QWidget* view) {
            AppContext& c = fx.context();
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            take(dir + "/" + name);
            out << takeMessages();
            expectUnchanged(name, before, "taking");
            auto* box = control<QLineEdit>(view, "Edit2");
            if (box->text().isEmpty()) {
                // Refused or failed: no link is left to follow.
                if (c.ws.LinkOn) {
                    failed = true;
                    qWarning("a link was left after a refused take");
                }
                return;
            }
            out << "linked: " + listedRows(control<StringGrid>(view, "StringGrid2")).join(" / ");
            if (!write)
                return;
            const int length = c.ws.LinkedTable.RecordLength;
            recordCommand(out, "linked add", view, "BitBtn8", name, length, [](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit2")->setText("42");
            });
            // The record added is current after its save: the edit goes back to the first row.
            if (c.view.Grid2.rowCount() > 1)
                c.view.Grid2.setCurrentRow(1);
            c.syncViews();
            recordCommand(out, "linked edit", view, "BitBtn9", name, length, [](QWidget* editor) {
                control<QLineEdit>(editor, "MaskEdit2")->setText("43");
            });
            recordCommand(out, "linked delete", view, "BitBtn10", name, length, [](QWidget*) {});
        });
        closeModals();
        if (readFile(dir + "/tovary.qtb") != Parent) {
            failed = true;
            qWarning("the parent changed while %s was taken", qPrintable(name));
        }
        return out;
    }

    // "Да" in the main window, then "Связать с файлом" with `name`: the
    // messages and the listed fields (title, size and link mark as shown).
    QStringList listAsParent(const QString& name)
    {
        QStringList out;
        const std::string before = snapshot(name);
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton1"), Qt::LeftButton);
        bool shown = false;
        onModalFrom(nullptr, [&] { QTest::mouseClick(control<QPushButton>(main, "BitBtn3"), Qt::LeftButton); },
                    [&](QWidget* d) {
            shown = true;
            OpenDialog::setNextFileName(dir + "/" + name);
            QTest::mouseClick(control<QCheckBox>(d, "CheckBox1"), Qt::LeftButton, {}, QPoint(8, 12));
            out << takeMessages();
            for (const QString& row : listedRows(control<StringGrid>(d, "StringGrid1")))
                out << "fields: " + row;
        });
        closeModals();
        if (!shown) {
            failed = true;
            qWarning("the structure dialog did not open");
        }
        expectUnchanged(name, before, "listing the parent's fields");
        return out;
    }

    // "Структура от 6 к 8" with `name`: the messages; a converted table must be
    // the source's bytes with the two added descriptors, and no half-written
    // file may be left.
    QStringList convert(const QString& name)
    {
        QStringList out;
        const QString result = dir + "/" + SixToEightName;
        QFile::remove(result);
        const std::string before = snapshot(name);
        onModalFrom(nullptr, [&] { main->findChild<QAction*>("N681")->trigger(); }, [&](QWidget* f) {
            OpenDialog::setNextFileName(dir + "/" + name);
            QTest::mouseClick(control<QPushButton>(f, "BitBtn1"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(f, "BitBtn2"), Qt::LeftButton);
            out << takeMessages();
        });
        closeModals();
        expectUnchanged(name, before, "converting");
        if (QFile::exists(result)) {
            const std::string expected = before.substr(0, 231) + std::string(231 - std::min<std::size_t>(231, before.size()), ' ') +
                                         addedDescriptors() + (before.size() > 231 ? before.substr(231) : std::string());
            if (readFile(result) != expected) {
                failed = true;
                qWarning("the converted %s is not the source with two added descriptors", qPrintable(name));
            }
        }
        if (!QDir(dir).entryList({"*.part"}, QDir::Files).isEmpty()) {
            failed = true;
            qWarning("a half-written file was left");
        }
        return out;
    }

    void selectFile(const QString& name)
    {
        QTest::mouseClick(control<QRadioButton>(main, "RadioButton2"), Qt::LeftButton);
        // A folder of that name is not listed: it is picked while it is still a
        // file and turned into a folder afterwards, as another program may do.
        const bool folder = QFileInfo(dir + "/" + name).isDir();
        if (folder) {
            QDir(dir).rmdir(name);
            writeFile(dir + "/" + name, "");
        }
        main->setFolder(dir);
        if (!pickFile(main, name)) {
            failed = true;
            qWarning("%s is not listed", qPrintable(name));
            return;
        }
        if (folder) {
            QFile::remove(dir + "/" + name);
            QDir(dir).mkdir(name);
        }
    }

    static inline const QString SixToEightName = QStringLiteral("old8.qtb");
    bool failed = false;
};

MORVANE_GUI_TEST_MAIN(DamagedFilesTest)
#include "damaged_files_test.moc"
