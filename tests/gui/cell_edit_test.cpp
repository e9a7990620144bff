// Editing in the cells of the data view's grids, through the real windows by
// the user's keys: one field of one record written through the record save,
// undone by one Ctrl+Z; Esc and refused values write nothing; a main
// record's key carried to its linked records once the user agrees.
#include "DataViewDriver.h"
#include "DataViewWindow.h"
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "RecordEditor.h"
#include "StringGrid.h"
#include "TableFile.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)});
}
const Records Goods = {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}, {"1003", cp("Клей")}};
// Deliveries of goods 1001 (records 1 and 3) and 1002 (record 2).
const Records Deliveries = {{"1001", "5"}, {"1002", "7"}, {"1001", "9"}};
} // namespace

class CellEditTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void f2TypingAndEnterWriteOneFieldAndCtrlZTakesItBack()
    {
        writeTable("goods.qtb", pricedGoodsHeader(), numberedGoods(3));
        const std::string before = readFile(path());
        QVERIFY(open("goods.qtb", [&] {
            auto* g1 = grid1();
            click(view, "BitBtn6");
            // F2 on the price of record 2: the editor holds the value, all of it selected.
            clickCell(g1, 2, 1);
            press(g1, Qt::Key_F2);
            QLineEdit* cell = g1->cellEditor();
            QVERIFY(cell);
            QCOMPARE(cell->text(), QStringLiteral("2"));
            QCOMPARE(cell->selectedText(), QStringLiteral("2"));
            // Over its cell, within the cell's frame, and in the focus.
            QVERIFY(cell->isVisible());
            QVERIFY(g1->visualRect(g1->indexOfRow(2, 1)).contains(cell->geometry()));
            QVERIFY(cell->hasFocus());
            // A screen reader names it by its column.
            QCOMPARE(cell->accessibleName(), QStringLiteral("Цена"));
            QTest::keyClicks(cell, "15");
            press(cell, Qt::Key_Return);
            QVERIFY(!g1->cellEditor());
            QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), {{cp("товар1"), "1"}, {cp("товар2"), "15"},
                                                                             {cp("товар3"), "1"}}));
            // The listing stays, the row and the cell too, with the value saved.
            QCOMPARE(shownRows(g1), (QStringList{"товар1|1|1", "товар2|15|2", "товар3|1|3"}));
            QCOMPARE(g1->grid().currentRow(), 2);
            QCOMPARE(g1->currentColumn(), 1);
            QCOMPARE(status(), QStringLiteral("Записей: 3"));
            auto* undo = control<QAction>(view, "actionUndo");
            QCOMPARE(undo->text(), QStringLiteral("Отменить изменение записи № 2"));
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(readFile(path()), before);
            QCOMPARE(shownRows(g1), (QStringList{"товар1|1|1", "товар2|2|2", "товар3|1|3"}));

            // A character typed on a cell takes the value's place; Cyrillic
            // goes in through the editor. Tab saves and moves on.
            clickCell(g1, 3, 0);
            QTest::keyClicks(g1, "x");
            cell = g1->cellEditor();
            QVERIFY(cell);
            QCOMPARE(cell->text(), QStringLiteral("x"));
            cell->insert(QStringLiteral("ёж"));
            press(cell, Qt::Key_Tab);
            QVERIFY(!g1->cellEditor());
            QCOMPARE(g1->currentColumn(), 1);
            const std::string typed = tablefile::bytes(
                pricedGoodsHeader(), {{cp("товар1"), "1"}, {cp("товар2"), "2"}, {"x" + cp("ёж"), "1"}});
            QCOMPARE(readFile(path()), typed);
            // A double click opens the editor too; Enter on a value left as it
            // was writes nothing and adds no step to undo.
            QTest::mouseDClick(g1->viewport(), Qt::LeftButton, {}, g1->visualRect(g1->indexOfRow(1, 0)).center());
            QVERIFY(g1->cellEditor());
            QCOMPARE(g1->cellEditor()->text(), QStringLiteral("товар1"));
            press(g1->cellEditor(), Qt::Key_Return);
            QVERIFY(!g1->cellEditor());
            QCOMPARE(readFile(path()), typed);
            QCOMPARE(undo->text(), QStringLiteral("Отменить изменение записи № 3"));
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(readFile(path()), before);
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void theEditorGoesWithItsRowAsTheGridScrolls()
    {
        Records goods = numberedGoods(300);
        writeTable("goods.qtb", pricedGoodsHeader(), goods);
        QVERIFY(open("goods.qtb", [&] {
            auto* g1 = grid1();
            click(view, "BitBtn6");
            clickCell(g1, 1, 0);
            press(g1, Qt::Key_F2);
            QLineEdit* cell = g1->cellEditor();
            QVERIFY(cell);
            // Scrolled out of sight, it keeps the focus and what is typed.
            g1->scrollToRow(250);
            QVERIFY(!g1->viewport()->rect().intersects(cell->geometry()));
            QVERIFY(cell->hasFocus());
            cell->selectAll();
            cell->insert(QStringLiteral("первый"));
            g1->scrollToRow(1);
            QVERIFY(g1->visualRect(g1->indexOfRow(1, 0)).contains(cell->geometry()));
            // A column widened takes it along.
            g1->setColumnWidth(0, g1->columnWidth(0) + 60);
            QCOMPARE(cell->width(), g1->visualRect(g1->indexOfRow(1, 0)).width() - 4);
            press(cell, Qt::Key_Return);
            QVERIFY(!g1->cellEditor());
        }));
        goods[0][0] = cp("первый");
        QCOMPARE(readFile(path()), tablefile::bytes(pricedGoodsHeader(), goods));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void escAndRefusedValuesWriteNothing()
    {
        writeTable("goods.qtb", pricedGoodsHeader(), numberedGoods(2));
        const std::string before = readFile(path());
        QVERIFY(open("goods.qtb", [&] {
            auto* g1 = grid1();
            click(view, "BitBtn6");
            clickCell(g1, 1, 0);
            // Esc: the cell as it was, the window still open.
            press(g1, Qt::Key_Return);
            QVERIFY(g1->cellEditor());
            QTest::keyClicks(g1->cellEditor(), "abc");
            press(g1->cellEditor(), Qt::Key_Escape);
            QVERIFY(!g1->cellEditor());
            QVERIFY(view->isVisible());
            QCOMPARE(shownRows(g1).first(), QStringLiteral("товар1|1|1"));
            QCOMPARE(readFile(path()), before);
            QVERIFY(!control<QAction>(view, "actionUndo")->isEnabled());

            // Refused with the field named; the editor keeps what was typed.
            struct Case {
                QString typed;
                QString refusal;
            };
            const Case cases[] = {
                {QStringLiteral("длиннее10зн"), QStringLiteral("Значение поля «Имя» длиннее 10 знаков!")},
                {QStringLiteral("чай 中"),
                 QStringLiteral("В поле «Имя» есть символ «中», которого нет в кодировке Windows-1251!")},
            };
            for (const Case& c : cases) {
                press(g1, Qt::Key_F2);
                QLineEdit* cell = g1->cellEditor();
                QVERIFY(cell);
                cell->selectAll();
                cell->insert(c.typed);
                press(cell, Qt::Key_Return);
                QCOMPARE(MessageBox::takeShown(), QStringList{c.refusal});
                QVERIFY(g1->cellEditor());
                QCOMPARE(g1->cellEditor()->text(), c.typed);
                // A click on another cell is refused the same way.
                clickCell(g1, 2, 1);
                QCOMPARE(MessageBox::takeShown(), QStringList{c.refusal});
                QVERIFY(g1->cellEditor());
                QCOMPARE(g1->grid().currentRow(), 1);
                press(g1->cellEditor(), Qt::Key_Escape);
                QCOMPARE(readFile(path()), before);
            }
            // The record number is no field: no editor opens on it.
            clickCell(g1, 1, 2);
            press(g1, Qt::Key_F2);
            QTest::keyClicks(g1, "7");
            QVERIFY(!g1->cellEditor());
            // Ctrl+Enter opens the record editor of the current row.
            bool edited = false;
            onModalFrom(view, [&] { press(g1, Qt::Key_Return, Qt::ControlModifier); }, [&](QWidget* w) {
                edited = w == editor;
                if (edited)
                    QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("товар1"));
            });
            QVERIFY(edited);
        }));
        QCOMPARE(readFile(path()), before);
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void aKeyChangeOffersToCarryTheLinkedRecords()
    {
        writeTable("tovary.qtb", goodsHeader(), Goods);
        writeTable("postavki.qtb", deliveriesHeader(), Deliveries);
        const std::string goodsBefore = readFile(dir + "/tovary.qtb");
        const std::string deliveriesBefore = readFile(dir + "/postavki.qtb");
        const auto unchanged = [&] {
            return readFile(dir + "/tovary.qtb") == goodsBefore && readFile(dir + "/postavki.qtb") == deliveriesBefore;
        };
        const QString question = QStringLiteral("У записи есть 2 связанные записи. Изменить ключ и в них?");
        QVERIFY(open("tovary.qtb", [&] {
            take(dir + "/postavki.qtb");
            auto* g1 = grid1();
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            click(view, "BitBtn6");
            clickCell(g1, 1, 0);
            QCOMPARE(shownRows(g2), (QStringList{"1001|5|1", "1001|9|3"}));
            const auto retypeKey = [&](const char* key) {
                if (!g1->cellEditor())
                    press(g1, Qt::Key_F2);
                QVERIFY(g1->cellEditor());
                g1->cellEditor()->selectAll();
                press(g1->cellEditor(), Qt::Key_Delete);
                QTest::keyClicks(g1->cellEditor(), key);
                press(g1->cellEditor(), Qt::Key_Return);
            };
            // Отмена: back to the editor; Нет: nothing written, the cell as it was.
            MessageBox::setNextAnswer(MessageBox::Answer::Cancel);
            retypeKey("2001");
            QCOMPARE(MessageBox::takeShown(), QStringList{question});
            QVERIFY(g1->cellEditor());
            QCOMPARE(g1->cellEditor()->text(), QStringLiteral("2001"));
            QVERIFY(unchanged());
            MessageBox::setNextAnswer(MessageBox::Answer::No);
            retypeKey("2001");
            QCOMPARE(MessageBox::takeShown(), QStringList{question});
            QVERIFY(!g1->cellEditor());
            QVERIFY(unchanged());
            QCOMPARE(shownRows(g1).first(), QStringLiteral("1001|Гвозди|1"));
            // A key the linked records cannot take is refused before the question.
            retypeKey("");
            QCOMPARE(MessageBox::takeShown(),
                     QStringList{"Поле «Код товара» — ключ связанных записей: оно не может быть пустым!"});
            QVERIFY(g1->cellEditor());
            QVERIFY(unchanged());
            // Да: both tables written, the linked grid lists them under the new key.
            MessageBox::setNextAnswer(MessageBox::Answer::Yes);
            retypeKey("2001");
            QCOMPARE(MessageBox::takeShown(), QStringList{question});
            QVERIFY(!g1->cellEditor());
            QCOMPARE(readFile(dir + "/tovary.qtb"),
                     tablefile::bytes(goodsHeader(), {{"2001", cp("Гвозди")}, Goods[1], Goods[2]}));
            QCOMPARE(readFile(dir + "/postavki.qtb"),
                     tablefile::bytes(deliveriesHeader(), {{"2001", "5"}, Deliveries[1], {"2001", "9"}}));
            QCOMPARE(shownRows(g2), (QStringList{"2001|5|1", "2001|9|3"}));
            // One Ctrl+Z takes both tables back.
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(unchanged());
            QCOMPARE(MessageBox::takeShown(), QStringList());

            // The same question from the record editor: Нет closes it unwritten.
            clickCell(g1, 1, 0);
            const auto inEditor = [&](MessageBox::Answer answer, const std::function<void()>& after) {
                onModalFrom(view, [&] { press(g1, Qt::Key_Return, Qt::ControlModifier); }, [&](QWidget* w) {
                    QCOMPARE(w, static_cast<QWidget*>(editor));
                    retype(edit("MaskEdit1"), QStringLiteral("3001"));
                    MessageBox::setNextAnswer(answer);
                    save();
                    QCOMPARE(MessageBox::takeShown(), QStringList{question});
                    after();
                });
            };
            inEditor(MessageBox::Answer::Cancel, [&] {
                QVERIFY(editor->isVisible());
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("3001"));
                QVERIFY(unchanged());
                MessageBox::setNextAnswer(MessageBox::Answer::No);
                save();
                QCOMPARE(MessageBox::takeShown(), QStringList{question});
                QVERIFY(!editor->isVisible());
                QVERIFY(unchanged());
            });
            inEditor(MessageBox::Answer::Yes, [&] { QVERIFY(!editor->isVisible()); });
            QCOMPARE(readFile(dir + "/tovary.qtb"),
                     tablefile::bytes(goodsHeader(), {{"3001", cp("Гвозди")}, Goods[1], Goods[2]}));
            QCOMPARE(readFile(dir + "/postavki.qtb"),
                     tablefile::bytes(deliveriesHeader(), {{"3001", "5"}, Deliveries[1], {"3001", "9"}}));
            press(g1, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY(unchanged());

            // A linked record's own field is edited in its cell; its key is not.
            clickCell(g1, 2, 0);
            clickCell(g2, 1, 0);
            press(g2, Qt::Key_F2);
            QVERIFY(!g2->cellEditor());
            clickCell(g2, 1, 1);
            press(g2, Qt::Key_F2);
            QVERIFY(g2->cellEditor());
            g2->cellEditor()->selectAll();
            QTest::keyClicks(g2->cellEditor(), "70");
            press(g2->cellEditor(), Qt::Key_Return);
            QCOMPARE(readFile(dir + "/postavki.qtb"),
                     tablefile::bytes(deliveriesHeader(), {Deliveries[0], {"1002", "70"}, Deliveries[2]}));
            QCOMPARE(readFile(dir + "/tovary.qtb"), goodsBefore);
            QCOMPARE(shownRows(g2), QStringList{"1002|70|2"});
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

private:
    QString path() const { return fx.filePath("goods.qtb"); }
    StringGrid* grid1() { return control<StringGrid>(view, "StringGrid1"); }
    QString status() { return control<QLabel>(view, "StatusLine")->text(); }
};

MORVANE_GUI_TEST_MAIN(CellEditTest)
#include "cell_edit_test.moc"
