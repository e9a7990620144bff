// The master-detail road through the real windows: a parent and a child table
// made in the structure dialog, the child attached with "Взять", child records
// added, edited, summed and deleted through the data view and the editor, and
// the refusals of "Взять" with what they leave behind.
#include "GoodsTables.h"
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "StringGrid.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "TableFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;
using tablefile::field;

namespace {
const QString SameName = QStringLiteral("Нельзя! Файл с таким именем уже выбран в качестве главного.");
const QString NoLinkField = QStringLiteral("Нет связанного поля для родительской таблицы!");
const QString NoLinkedFile = QStringLiteral("Не выбран связанный файл!");

Header goodsHeader()
{
    return tablefile::header({field(cp("Код товара"), 6), field(cp("Наименование"), 20)});
}

void tick(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}
} // namespace

class LinkedTableTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    void init() { QVERIFY(start()); }
    void cleanup() { stop(); }

    void parentAndChildFromTheStructureDialogToTheLastDelete()
    {
        AppContext& c = fx.context();
        // The parent: two fields typed in.
        QVERIFY(viaYes([&](QWidget* d) {
            retype(control<QLineEdit>(d, "Edit1"), "tovary");
            retype(control<QLineEdit>(d, "MaskEdit1"), QStringLiteral("Код товара"));
            retype(control<QLineEdit>(d, "MaskEdit2"), "6");
            tick(control<QCheckBox>(d, "CheckBox2"));
            retype(control<QLineEdit>(d, "MaskEdit3"), QStringLiteral("Наименование"));
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        // The child: its key picked from the parent's first field.
        QVERIFY(viaYes([&](QWidget* d) {
            retype(control<QLineEdit>(d, "Edit1"), "postavki");
            OpenDialog::setNextFileName(goods());
            tick(control<QCheckBox>(d, "CheckBox1"));
            auto* fields = control<StringGrid>(d, "StringGrid1");
            const QPoint at = fields->visualRect(fields->model()->index(0, 0)).center();
            QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(fields->viewport(), Qt::LeftButton, {}, at);
            tick(control<QCheckBox>(d, "CheckBox2"));
            retype(control<QLineEdit>(d, "MaskEdit3"), QStringLiteral("Количество"));
            retype(control<QLineEdit>(d, "MaskEdit4"), "8");
            QTest::mouseClick(control<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        }));
        QCOMPARE(MessageBox::takeShown(), (QStringList{"Структура создана!", "Структура создана!"}));
        QCOMPARE(readFile(goods()), tablefile::bytes(goodsHeader(), {}));
        QCOMPARE(readFile(deliveries()), tablefile::bytes(deliveriesHeader(), {}));

        QVERIFY(openGoods([&] {
            auto* g1 = control<StringGrid>(view, "StringGrid1");
            auto* g2 = control<StringGrid>(view, "StringGrid2");
            for (const auto& [code, name] : {std::pair{"1001", "Гвозди"}, {"1002", "Шурупы"}, {"1003", "Клей"}}) {
                QVERIFY(clickIntoModal(button("BitBtn3"), editor, [&] {
                    typeText(edit("MaskEdit1"), QString::fromUtf8(code));
                    typeText(edit("MaskEdit2"), QString::fromUtf8(name));
                    save();
                }));
            }

            take(deliveries());
            QCOMPARE(control<QLineEdit>(view, "Edit2")->text(), deliveries());
            QVERIFY(c.ws.LinkOn);
            QCOMPARE(shownHeaders(g2), (QStringList{"Код товара", "Количество", "№ записи"}));
            auto* sumColumns = control<QComboBox>(view, "ComboBox2");
            QCOMPARE(sumColumns->count(), 2);
            QCOMPARE(sumColumns->itemText(0), QStringLiteral("Код товара").leftJustified(30));
            QCOMPARE(sumColumns->itemText(1), QStringLiteral("Количество").leftJustified(30));

            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(g1), (QStringList{"1001|Гвозди|1", "1002|Шурупы|2", "1003|Клей|3"}));
            QCOMPARE(shownRows(g2), QStringList{"||"});

            // No child listed: the key comes from the selected main row, and
            // the editor's first row cannot be changed.
            clickCell(g1, 2);
            QVERIFY(addChild([&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("1002"));
                QVERIFY(edit("MaskEdit1")->isReadOnly());
                QCOMPARE(control<QLabel>(editor, "Label1")->text(), QStringLiteral("Код товара").leftJustified(30));
                QCOMPARE(control<QLabel>(editor, "Label2")->text(), QStringLiteral("Количество").leftJustified(30));
                QVERIFY(edit("MaskEdit3")->isHidden());
                typeText(edit("MaskEdit1"), "9"); // refused by the read-only row
                typeText(edit("MaskEdit2"), "12,5");
                save();
            }));
            QCOMPARE(shownRows(g2), QStringList{"1002|12,5|1"});
            QVERIFY(addChild([&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("1002"));
                QCOMPARE(edit("MaskEdit2")->text(), QString());
                typeText(edit("MaskEdit2"), "7,5");
                save();
            }));
            QCOMPARE(shownRows(g2), (QStringList{"1002|12,5|1", "1002|7,5|2"}));
            // A linked save leaves the main grid as it was.
            QCOMPARE(shownRows(g1).size(), 3);
            QCOMPARE(shownCurrentRow(g1), 2);

            // The linked grid follows the arrow keys as it follows clicks.
            QTest::keyClick(g1, Qt::Key_Up);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            QVERIFY(addChild([&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("1001"));
                typeText(edit("MaskEdit2"), "3");
                save();
            }));
            QCOMPARE(shownRows(g2), QStringList{"1001|3|3"});
            QTest::keyClick(g1, Qt::Key_Down);
            QCOMPARE(shownRows(g2), (QStringList{"1002|12,5|1", "1002|7,5|2"}));
            clickCell(g1, 3);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            QVERIFY(!clickIntoModal(button("BitBtn9"), editor, [] {}));
            QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(),
                     (QStringList{"Нет записей для редактирования!", "Нет записей для удаления!"}));
            clickCell(g1, 2);

            // An edit keeps the key and relists the parent's children.
            clickCell(g2, 2);
            QVERIFY(clickIntoModal(button("BitBtn9"), editor, [&] {
                QCOMPARE(edit("MaskEdit1")->text(), QStringLiteral("1002"));
                QVERIFY(edit("MaskEdit1")->isReadOnly());
                QCOMPARE(edit("MaskEdit2")->text(), QStringLiteral("7,5"));
                retype(edit("MaskEdit2"), "8");
                save();
            }));
            QCOMPARE(shownRows(g2), (QStringList{"1002|12,5|1", "1002|8|2"}));
            QCOMPARE(c.ws.MainTable.EditMode, EditKind::None);
            QCOMPARE(c.ws.LinkedTable.EditMode, EditKind::None);

            // The sum reads the regional decimal comma and writes it.
            sumColumns->setCurrentIndex(1);
            QTest::mouseClick(button("BitBtn11"), Qt::LeftButton);
            QCOMPARE(control<QLineEdit>(view, "Edit3")->text(), QStringLiteral("20,5"));

            // A parent whose children are shown stays.
            const std::string parents = readFile(goods());
            QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{"Есть записи в связанной таблице!"});
            QCOMPARE(readFile(goods()), parents);

            // Once its only child is deleted, it can be deleted, and the
            // linked grid follows the row that is current afterwards.
            clickCell(g1, 1);
            QCOMPARE(shownRows(g2), QStringList{"1001|3|3"});
            QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
            QCOMPARE(shownRows(g2), QStringList{"||"});
            QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
            QCOMPARE(shownRows(g1), (QStringList{"1002|Шурупы|2", "1003|Клей|3"}));
            QCOMPARE(shownCurrentRow(g1), 1);
            QCOMPARE(shownRows(g2), (QStringList{"1002|12,5|1", "1002|8|2"}));
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
        QCOMPARE(readFile(goods()),
                 tablefile::bytes(goodsHeader(),
                                  {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}, {"1003", cp("Клей")}}, {1}));
        QCOMPARE(readFile(deliveries()),
                 tablefile::bytes(deliveriesHeader(), {{"1002", "12,5"}, {"1002", "8"}, {"1001", "3"}}, {3}));
    }

    void takeRefusesFilesThatDoNotLinkAndCancelTakesTheLastChoice()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди")}}));
        writeFile(deliveries(), tablefile::bytes(deliveriesHeader(), {{"1001", "5"}}));
        QDir(dir).mkdir("other");
        // A child that would link but for its name, the main table's bare name.
        writeFile(dir + "/other/tovary.qtb", tablefile::bytes(deliveriesHeader(), {}));
        writeFile(dir + "/nokey.qtb",
                  tablefile::bytes(tablefile::header({field(cp("Код товара"), 6), field(cp("Количество"), 8)}), {}));
        writeFile(dir + "/wider.qtb",
                  tablefile::bytes(tablefile::header({field(cp("Код товара"), 7, true, "*PK")}), {}));
        writeFile(dir + "/notes.qtb", "Just a note, not a table.");
        Workspace& ws = fx.context().ws;
        auto* box = control<QLineEdit>(view, "Edit2");
        auto* g2 = control<StringGrid>(view, "StringGrid2");

        QVERIFY(openGoods([&] {
            // A cancel before any choice: the box is emptied of whatever it
            // held, and nothing is attached or said.
            box->setText("left.qtb");
            take(QString());
            QCOMPARE(box->text(), QString());
            QVERIFY(!ws.LinkOn);
            QCOMPARE(MessageBox::takeShown(), QStringList());

            const QStringList emptyGrid = shownRows(g2);
            const QStringList titles = shownHeaders(g2);
            const struct {
                QString file;
                QStringList messages;
            } refusals[] = {
                {goods(), {SameName, NoLinkField}},
                {dir + "/other/tovary.qtb", {SameName, NoLinkField}},
                {dir + "/nokey.qtb", {NoLinkField}},
                {dir + "/wider.qtb", {NoLinkField}},
                {dir + "/notes.qtb", {QStringLiteral("Это не QTB формат!"), NoLinkField}},
            };
            for (const auto& r : refusals) {
                take(r.file);
                QVERIFY2(MessageBox::takeShown() == r.messages, qPrintable(r.file));
                QVERIFY2(box->text().isEmpty(), qPrintable(r.file));
                QVERIFY2(!ws.LinkOn, qPrintable(r.file));
                QVERIFY2(shownHeaders(g2) == titles && shownRows(g2) == emptyGrid, qPrintable(r.file));
            }

            take(deliveries());
            QVERIFY(ws.LinkOn);
            QCOMPARE(box->text(), deliveries());
            QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
        }));

        // Opening again detaches; a cancel takes the file chosen last time.
        QVERIFY(openGoods([&] {
            QCOMPARE(box->text(), QString());
            QVERIFY(!ws.LinkOn);
            take(QString());
            QCOMPARE(box->text(), deliveries());
            QVERIFY(ws.LinkOn);
            // No parent row is listed yet, so a child would get no key.
            const std::string children = readFile(deliveries());
            QVERIFY(!clickIntoModal(button("BitBtn8"), editor, [] {}));
            QCOMPARE(MessageBox::takeShown(), QStringList{"Не выбрана запись главной таблицы!"});
            QCOMPARE(readFile(deliveries()), children);
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            QCOMPARE(shownRows(g2), QStringList{"1001|5|1"});
        }));
        QCOMPARE(MessageBox::takeShown(), QStringList());
    }

    void afterARefusedTakeTheLinkedCommandsWriteNothing()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди")}, {"1002", cp("Шурупы")}}));
        writeFile(deliveries(), tablefile::bytes(deliveriesHeader(), {{"1001", "5"}, {"1001", "6"}}));
        // Another layout that does not link: its header is read into the
        // linked slot while the grid still shows the former child's records.
        writeFile(dir + "/nokey.qtb",
                  tablefile::bytes(tablefile::header({field("a", 3), field("b", 30), field("c", 2)}), {{"x", "y", "z"}}));
        // The main table under another name: it cannot be opened a second time.
        QVERIFY(QFile::link(goods(), dir + "/alias.qtb"));
        const QStringList files = {goods(), deliveries(), dir + "/nokey.qtb"};
        std::vector<std::string> before;
        for (const QString& f : files)
            before.push_back(readFile(f));

        Workspace& ws = fx.context().ws;
        for (const QString& refused : {dir + "/nokey.qtb", dir + "/alias.qtb"}) {
            QVERIFY(openGoods([&] {
                auto* g1 = control<StringGrid>(view, "StringGrid1");
                auto* g2 = control<StringGrid>(view, "StringGrid2");
                take(deliveries());
                QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
                QCOMPARE(shownRows(g2), (QStringList{"1001|5|1", "1001|6|2"}));
                take(refused);
                const QStringList shown = MessageBox::takeShown();
                QCOMPARE(shown.size(), 1);
                QVERIFY2(shown[0] == NoLinkField || shown[0].contains("alias.qtb"), qPrintable(shown[0]));
                QCOMPARE(control<QLineEdit>(view, "Edit2")->text(), QString());
                QVERIFY(!ws.LinkOn);

                // The former child's records are still shown: on them a
                // linked command opens no editor and writes nothing.
                QCOMPARE(shownRows(g2), (QStringList{"1001|5|1", "1001|6|2"}));
                clickCell(g2, 1);
                for (const char* command : {"BitBtn9", "BitBtn10", "BitBtn8"}) {
                    QVERIFY2(!clickIntoModal(button(command), editor, [] {}), command);
                    QCOMPARE(MessageBox::takeShown(), QStringList{NoLinkedFile});
                }
                // A parent row clicked empties the linked grid, and nothing is
                // left there to edit, delete or sum.
                for (int row : {1, 2}) {
                    clickCell(g1, row);
                    QCOMPARE(shownRows(g2), QStringList{"||"});
                    QVERIFY(!clickIntoModal(button("BitBtn9"), editor, [] {}));
                    QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
                    QVERIFY(!clickIntoModal(button("BitBtn8"), editor, [] {}));
                    control<QComboBox>(view, "ComboBox2")->setCurrentIndex(1);
                    QTest::mouseClick(button("BitBtn11"), Qt::LeftButton);
                    QCOMPARE(MessageBox::takeShown(),
                             (QStringList{"Нет записей для редактирования!", "Нет записей для удаления!", NoLinkedFile,
                                          "Ошибка! Не все значения поля - числа!"}));
                }
            }));
            for (int i = 0; i < files.size(); ++i)
                QVERIFY2(readFile(files[i]) == before[i], qPrintable(files[i]));
        }
    }

    // Before any table was taken, the linked grid holds no record: "Редакт."
    // and "Удалить" say so, and "Добавить" asks for the linked file.
    void beforeAnyTakeTheLinkedCommandsFindNoRecords()
    {
        writeFile(goods(), tablefile::bytes(goodsHeader(), {{"1001", cp("Гвозди")}}));
        const std::string before = readFile(goods());
        QVERIFY(openGoods([&] {
            QTest::mouseClick(button("BitBtn6"), Qt::LeftButton);
            clickCell(control<StringGrid>(view, "StringGrid1"), 1);
            QVERIFY(!clickIntoModal(button("BitBtn9"), editor, [] {}));
            QTest::mouseClick(button("BitBtn10"), Qt::LeftButton);
            QVERIFY(!clickIntoModal(button("BitBtn8"), editor, [] {}));
            QCOMPARE(MessageBox::takeShown(),
                     (QStringList{"Нет записей для редактирования!", "Нет записей для удаления!", NoLinkedFile}));
        }));
        QCOMPARE(readFile(goods()), before);
    }

private:
    QString goods() const { return dir + "/tovary.qtb"; }
    QString deliveries() const { return dir + "/postavki.qtb"; }
    // "Добавить" under the linked grid, with `body` run in the editor it opens.
    bool addChild(const std::function<void()>& body) { return clickIntoModal(button("BitBtn8"), editor, body); }
    bool openGoods(const std::function<void()>& body) { return open("tovary.qtb", body); }
};

MORVANE_GUI_TEST_MAIN_IN_RUSSIAN_REGION(LinkedTableTest)
#include "linked_table_test.moc"
