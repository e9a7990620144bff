// The main table's record commands driven through the real windows: the main
// window opens the table, the data view's buttons prepare the record editor,
// typing and "Сохранить" write, and the grid shows what was written.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "TableFile.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
// Fields 1 and 3 in use with field 2 not: the editor's third row moves into
// the second row's place, and a record holds "Имя" and "Цена" only.
Header goodsHeader()
{
    return tablefile::header({field(cp("Имя"), 10), field(cp("Склад"), 5, false), field(cp("Цена"), 8)});
}

// The rows the grid shows for the records of `numbers` among numberedGoods.
QStringList goodsRows(const QList<int>& numbers)
{
    QStringList out;
    // The first arg() fills both %1 marks, the name's number and the record number in the last
    // column; the second fills the price. For n = 3 the row is "товар3|1|3".
    for (int n : numbers)
        out << QStringLiteral("товар%1|%2|%1").arg(n).arg(n % 2 ? 1 : 2);
    return out;
}
} // namespace

class MainTableRecordsTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void addTypesSavesAndListsTheSavedRecord()
    {
        writeTable({});
        Workspace& ws = fx.context().ws;
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QVERIFY(add([&] {
                QCOMPARE(edit("MaskEdit1")->text(), QString());
                QVERIFY(!edit("MaskEdit1")->isReadOnly());
                QVERIFY(edit("MaskEdit2")->isHidden());
                QCOMPARE(edit("MaskEdit3")->y(), 68);
                QCOMPARE(control<QLabel>(editor, "Label3")->text(), QStringLiteral("Цена").leftJustified(30));
                typeText(edit("MaskEdit1"), QStringLiteral("Гвозди"));
                typeText(edit("MaskEdit3"), QStringLiteral(" 12,5 "));
                save();
                QVERIFY(!editor->isVisible());
            }));
            QCOMPARE(readFile(path()), tablefile::bytes(goodsHeader(), {{cp("Гвозди"), "12,5"}}));
            QCOMPARE(shownRows(g1), QStringList{"Гвозди|12,5|1"});
            QCOMPARE(ws.SearchColumn, std::string(cp("№ записи")));
            QCOMPARE(ws.SearchValue, std::string("1"));
            QCOMPARE(ws.MainTable.EditMode, EditKind::None);
            QCOMPARE(ws.LinkedTable.EditMode, EditKind::None);

            // Enter saves nothing, "Назад" writes nothing, and the next add
            // starts from empty rows.
            const std::string one = readFile(path());
            QVERIFY(add([&] {
                typeText(edit("MaskEdit1"), QStringLiteral("Шурупы"));
                QTest::keyClick(edit("MaskEdit1"), Qt::Key_Return);
                QVERIFY(editor->isVisible());
                QCOMPARE(readFile(path()), one);
                QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
                QVERIFY(!editor->isVisible());
            }));
            QCOMPARE(readFile(path()), one);
            QCOMPARE(shownRows(g1), QStringList{"Гвозди|12,5|1"});
            QCOMPARE(ws.MainTable.EditMode, EditKind::Add);

            QVERIFY(add([&] {
                QCOMPARE(edit("MaskEdit1")->text(), QString());
                QCOMPARE(edit("MaskEdit3")->text(), QString());
                typeText(edit("MaskEdit1"), QStringLiteral("Шурупы"));
                typeText(edit("MaskEdit3"), QStringLiteral("3"));
                save();
            }));
            QCOMPARE(readFile(path()), tablefile::bytes(goodsHeader(), {{cp("Гвозди"), "12,5"}, {cp("Шурупы"), "3"}}));
            QCOMPARE(shownRows(g1), QStringList{"Шурупы|3|2"});
            QCOMPARE(ws.MainTable.EditMode, EditKind::None);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void editShowsTheRecordAndRewritesOnlyItsFields()
    {
        // Record 1 is deleted, so record 2 is listed in row 1.
        const Records before = {{cp("Альфа"), "1"}, {cp("Бета"), "2"}, {cp("Гамма"), "3"}};
        writeTable(before, {1});
        Workspace& ws = fx.context().ws;
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(g1), (QStringList{"Бета|2|2", "Гамма|3|3"}));
            clickCell(g1, 1);
            QVERIFY(clickIntoModal(control<QPushButton>(view, "BitBtn4"), editor, [&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("Бета"));
                QCOMPARE(edit("MaskEdit3")->text(), QStringLiteral("2"));
                QVERIFY(!edit("MaskEdit1")->isReadOnly());
                retype(edit("MaskEdit1"), QStringLiteral("Бета-2"));
                retype(edit("MaskEdit3"), QStringLiteral("2,25"));
                save();
            }));
            Records after = before;
            after[1] = {cp("Бета-2"), "2,25"};
            QCOMPARE(readFile(path()), tablefile::bytes(goodsHeader(), after, {1}));
            QCOMPARE(shownRows(g1), QStringList{"Бета-2|2,25|2"});
            QCOMPARE(ws.MainTable.EditMode, EditKind::None);
            QCOMPARE(ws.LinkedTable.EditMode, EditKind::None);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void deleteRelistsWhatWasListedAndSelectsTheRowAfter()
    {
        struct Case {
            const char* name;
            std::function<void()> list; // what the user listed before the delete
            int row;                    // the row deleted
            int deleted;                // its record number
            QList<int> shown;           // record numbers shown after the delete
            int current;                // the current row after it
            QStringList messages;
        };
        auto showAll = [&] { QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton); };
        auto search = [&](int column, const QString& value) {
            control<QComboBox>(view, "ComboBox1")->setCurrentIndex(column);
            control<QLineEdit>(view, "Edit1")->setText(value);
            QTest::mouseClick(control<QPushButton>(view, "BitBtn5"), Qt::LeftButton);
        };
        const Case cases[] = {
            // The record after the deleted one takes its row and is current.
            {"all records shown", showAll, 5, 5, {1, 2, 3, 4, 6}, 5, {}},
            {"all records shown, the last row", showAll, 6, 6, {1, 2, 3, 4, 5}, 5, {}},
            {"a search stored", [&] { search(1, "1"); }, 2, 3, {1, 5}, 2, {}},
            // A refused search after "Показать все" leaves neither a search
            // nor all records to relist: the mark is written, the deleted
            // record stays shown and the row after it becomes current.
            {"neither",
             [&] {
                 showAll();
                 search(-1, "1");
             },
             5, 5, {1, 2, 3, 4, 5, 6}, 6, {"Не выбрана колонка поиска!", "Нет записей для редактирования!"}},
        };
        for (const Case& c : cases) {
            writeTable(numberedGoods(6));
            QVERIFY(openGoods([&] {
                auto* g1 = control<StringGrid>(view, "StringGrid1");
                c.list();
                clickCell(g1, c.row);
                QTest::mouseClick(control<QPushButton>(view, "BitBtn1"), Qt::LeftButton);
                QVERIFY2(shownRows(g1) == goodsRows(c.shown), c.name);
                QVERIFY2(shownCurrentRow(g1) == c.current, c.name);
                QVERIFY2(fx.context().view.Grid1.currentRow() == c.current, c.name);
                if (c.shown.contains(c.deleted)) {
                    // The deleted record is still shown, but it is not edited.
                    clickCell(g1, c.row);
                    QVERIFY2(!clickIntoModal(control<QPushButton>(view, "BitBtn4"), editor, [] {}), c.name);
                }
            }));
            QVERIFY2(readFile(path()) == tablefile::bytes(goodsHeader(), numberedGoods(6), {c.deleted}), c.name);
            QVERIFY2(MessageBox::takeShown() == c.messages, c.name);
        }
    }

    void editAndDeleteRightAfterOpeningFindNoRecord()
    {
        for (const Records& records : {Records{}, numberedGoods(2)}) {
            writeTable(records);
            const std::string before = readFile(path());
            QVERIFY(openGoods([&] {
                QVERIFY(!clickIntoModal(control<QPushButton>(view, "BitBtn4"), editor, [] {}));
                QCOMPARE(MessageBox::takeShown(), QStringList{"Нет записей для редактирования!"});
                QTest::mouseClick(control<QPushButton>(view, "BitBtn1"), Qt::LeftButton);
                QCOMPARE(MessageBox::takeShown(), QStringList{"Нет записей для удаления!"});
            }));
            QCOMPARE(readFile(path()), before);
        }
    }

    void editorRefusesWhatCannotBeStoredAndStaysOpen()
    {
        writeTable({{cp("Альфа"), "1"}});
        const std::string before = readFile(path());
        const struct {
            const char* command; // "Добавить" or "Редакт."
            const char* edit;
            QString typed;
            QString message;
        } cases[] = {
            {"BitBtn3", "MaskEdit1", QStringLiteral("Цена 漢"),
             QStringLiteral("В поле «Имя» есть символ «漢», которого нет в кодировке Windows-1251!")},
            {"BitBtn4", "MaskEdit1", QStringLiteral("漢"),
             QStringLiteral("В поле «Имя» есть символ «漢», которого нет в кодировке Windows-1251!")},
        };
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            clickCell(g1, 1);
            for (const auto& c : cases) {
                QVERIFY(clickIntoModal(control<QPushButton>(view, c.command), editor, [&] {
                    retype(edit(c.edit), c.typed);
                    save();
                    QCOMPARE(MessageBox::takeShown(), QStringList{c.message});
                    QVERIFY(editor->isVisible());
                    QCOMPARE(edit(c.edit)->text(), c.typed);
                    QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
                }));
                QCOMPARE(readFile(path()), before);
                QCOMPARE(shownRows(g1), QStringList{"Альфа|1|1"});
            }
        }));
    }

    // "Лак 3", "сорт 1", "а б в": values the transposition would end in a
    // blank that the file trims are typed, saved, listed, found and edited as
    // typed; the blank is stored as a no-break space.
    void editorStoresValuesAsTyped()
    {
        writeTable({{cp("Альфа"), "1"}});
        const std::string before = readFile(path());
        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            QVERIFY(add([&] {
                typeText(edit("MaskEdit1"), QStringLiteral("Лак 3"));
                typeText(edit("MaskEdit3"), QStringLiteral("1 5"));
                save();
                QVERIFY(!editor->isVisible());
            }));
            QCOMPARE(MessageBox::takeShown(), QStringList{});
            QCOMPARE(shownRows(g1), QStringList{"Лак 3|1 5|2"});
            // Record 2 follows record 1 (4 + 10 + 8 + 11 bytes) where the end tag was.
            const std::string bytes = readFile(path());
            const std::size_t record = before.size() - 3;
            QCOMPARE(bytes.substr(record, 4 + 10 + 8),
                     "*DN1" + cp("Лк3а") + "\xA0" + std::string(5, ' ') + "15\xA0" + std::string(5, ' '));

            // "Показать" finds it as typed, "равно" and "содержит".
            QTest::mouseClick(control<QPushButton>(view, "BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(g1), (QStringList{"Альфа|1|1", "Лак 3|1 5|2"}));
            auto* columns = control<QComboBox>(view, "ComboBox1");
            columns->setCurrentIndex(columns->findText(QStringLiteral("Имя"), Qt::MatchStartsWith));
            retype(control<QLineEdit>(view, "Edit1"), QStringLiteral("Лак 3"));
            QTest::mouseClick(control<QLabel>(view, "Label2"), Qt::LeftButton); // "равно"
            QTest::mouseClick(control<QPushButton>(view, "BitBtn5"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{});
            QCOMPARE(shownRows(g1), QStringList{"Лак 3|1 5|2"});
            QTest::mouseClick(control<QLabel>(view, "Label2"), Qt::LeftButton); // "содержит"
            retype(control<QLineEdit>(view, "Edit1"), QStringLiteral("ак 3"));
            QTest::mouseClick(control<QPushButton>(view, "BitBtn5"), Qt::LeftButton);
            QCOMPARE(shownRows(g1), QStringList{"Лак 3|1 5|2"});

            // The editor shows it as typed, and saving it unchanged or changed writes it so.
            clickCell(g1, 1);
            QVERIFY(clickIntoModal(control<QPushButton>(view, "BitBtn4"), editor, [&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("Лак 3"));
                retype(edit("MaskEdit1"), QStringLiteral("а б в"));
                save();
            }));
            QCOMPARE(MessageBox::takeShown(), QStringList{});
            QCOMPARE(shownRows(g1), QStringList{"а б в|1 5|2"});
            QCOMPARE(readFile(path()).substr(record + 4, 10), cp("абв") + "\xA0\xA0" + std::string(5, ' '));
        }));
    }

    void aTableCutShortByAnotherProgramIsListedAgain()
    {
        // Another program writes the table anew with fewer records, or cuts
        // it inside a record: the grid no longer shows the records it lost.
        const std::string whole = tablefile::bytes(goodsHeader(), numberedGoods(5));
        const std::string two = tablefile::bytes(goodsHeader(), numberedGoods(2));
        const std::string three = tablefile::bytes(goodsHeader(), numberedGoods(3));
        const struct {
            const char* what;
            std::string cut;
            QStringList rows;
        } cases[] = {
            {"written anew with two records", two, goodsRows({1, 2})},
            {"cut after the third record, its end tag lost", three.substr(0, three.size() - 3), goodsRows({1, 2, 3})},
        };
        for (const auto& c : cases) {
            writeFile(path(), whole);
            QVERIFY2(openGoods([&] {
                auto* g1 = control<StringGrid>(view, "StringGrid1");
                QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
                QCOMPARE(shownRows(g1), goodsRows({1, 2, 3, 4, 5}));
                // The same file, shorter: as another program truncates it in place.
                QFile file(path());
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.resize(0));
                QCOMPARE(file.write(c.cut.data(), static_cast<qint64>(c.cut.size())), static_cast<qint64>(c.cut.size()));
                file.close();
                QTRY_COMPARE(shownRows(g1), c.rows);
            }), c.what);
            QCOMPARE(MessageBox::takeShown(), QStringList());
        }
    }

private:
    QString path() const { return fx.filePath("goods.qtb"); }
    void writeTable(const Records& records, const std::set<int>& deleted = {})
    {
        ProgramWindows::writeTable("goods.qtb", goodsHeader(), records, deleted);
    }
    bool openGoods(const std::function<void()>& body) { return open("goods.qtb", body); }
    // "Добавить" under the main grid, with `body` run in the editor it opens.
    bool add(const std::function<void()>& body)
    {
        return clickIntoModal(control<QPushButton>(view, "BitBtn3"), editor, body);
    }
};

// The .moc file has to be included below because the Q_OBJECT class is defined in a source file
// and not in a header.
MORVANE_GUI_TEST_MAIN(MainTableRecordsTest)
#include "main_table_records_test.moc"
