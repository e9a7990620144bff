/*
 * Drives the record editor window through its Qt controls and checks what it shows, what it
 * refuses and which bytes it writes to a table file. Typically a test opens a table in the
 * fixture's AppContext, sets the editor up with a RecordEdit, then either reads the controls
 * directly or runs the editor modally. For a modal run, whenModal is given its steps first,
 * because showModal does not return until the dialog closes. The workspace in that context carries
 * the values and the edit mode between the record commands, the editor and the checks.
 */
#include "ProgramWindows.h"
#include "DataViewDriver.h"
#include "ValueTransposition.h"
#include "QtbFile.h"
#include "RecordEditor.h"
#include "TableBuilder.h"
#include "Text.h"
#include "FileSizeLimit.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace morvane;
using namespace morvane::test;
using Slot = Workspace::Slot;

namespace {
// The step between rows is 44 pixels except around the seventh: 232 to 275 is 43 and 275 to 320 is
// 45. A row moved up to close a gap keeps that odd pixel, which the set-up cases below expect.
constexpr int DesignTops[8] = {12, 56, 100, 144, 188, 232, 275, 320};
const char* const Boxes[8] = {"GroupBox3", "GroupBox4", "GroupBox5", "GroupBox6",
                              "GroupBox7", "GroupBox8", "GroupBox9", "GroupBox10"};
// The label numbers jump after the fifth row, so they can't be worked out from the row index. One
// k picks the box, label and edit of the same row from the three tables.
const char* const Labels[8] = {"Label1", "Label2", "Label3", "Label4", "Label5", "Label9", "Label13", "Label17"};
const char* const Edits[8] = {"MaskEdit1", "MaskEdit2", "MaskEdit3", "MaskEdit4",
                              "MaskEdit5", "MaskEdit6", "MaskEdit7", "MaskEdit8"};

// A header whose fields are all eight titled "Поле k" in Windows-1251, of the
// given sizes, in use where `used` says so.
Header eightFields(const std::array<bool, 8>& used, const std::array<int, 8>& sizes)
{
    Header h;
    for (int k = 0; k < 8; ++k)
        h[k] = {"*PL", used[k] ? "1" : "0", cp("Поле ") + std::to_string(k + 1), std::to_string(sizes[k])};
    return h;
}
} // namespace

// The private slots are what Qt Test runs; a slot ending in _data fills the rows with which the
// slot of the same name is run. init() and cleanup() run around each such row too, so a row starts
// from a newly started fixture.
class EditorTest : public QObject, ProgramWindows {
    Q_OBJECT
private slots:
    // The editor isn't shown by the set-up tests, so they ask isHidden() or isVisibleTo(editor);
    // isVisible() would be false there for a row in use as well.
    void init() { QVERIFY(start({}, ProgramFixture::Window::Hidden)); }
    void cleanup() { stop(); }

    void designedAsOneFormWithEightRows()
    {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Редактирование данных"));
        QCOMPARE(editor->size(), QSize(754, 428));
        // A border the user can drag, and a maximise button.
        QVERIFY(editor->minimumSize() != editor->maximumSize());
        QVERIFY(editor->windowFlags() & Qt::WindowMaximizeButtonHint);
        for (const char* name : {"GroupBox1", "GroupBox2"}) {
            auto* box = control<QGroupBox>(editor, name);
            QVERIFY(box->autoFillBackground());
            QCOMPARE(box->palette().color(QPalette::Window), QColor(192, 220, 192));
        }
        QCOMPARE(control<QGroupBox>(editor, "GroupBox1")->geometry(), QRect(0, 0, 753, 377));
        QCOMPARE(control<QGroupBox>(editor, "GroupBox2")->geometry(), QRect(0, 376, 753, 49));
        auto* save = control<QPushButton>(editor, "BitBtn1");
        auto* back = control<QPushButton>(editor, "BitBtn2");
        QCOMPARE(save->text(), QStringLiteral("Сохранить"));
        QCOMPARE(save->geometry(), QRect(312, 16, 89, 26));
        QCOMPARE(back->text(), QStringLiteral("Назад"));
        QCOMPARE(back->geometry(), QRect(408, 16, 89, 25));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter typed in a
        // line edit could then press one of them.
        QVERIFY(!save->autoDefault() && !back->autoDefault());
        for (int k = 0; k < 8; ++k) {
            auto* box = control<QGroupBox>(editor, Boxes[k]);
            QCOMPARE(box->parentWidget()->objectName(), QStringLiteral("GroupBox1"));
            QCOMPARE(box->geometry(), QRect(8, DesignTops[k], 145, 43));
            auto* label = control<QLabel>(box, Labels[k]);
            QCOMPARE(label->geometry(), QRect(2, 15, 141, 26));
            QCOMPARE(label->wordWrap(), k > 0);
            QCOMPARE(control<QLineEdit>(editor, Edits[k])->geometry(), QRect(160, DesignTops[k] + 12, 585, 21));
        }
        // The tab key goes through the rows in order, then to the two buttons.
        auto nextTabStop = [](QWidget* w) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        QWidget* w = control<QLineEdit>(editor, Edits[0]);
        for (int k = 1; k < 8; ++k) {
            w = nextTabStop(w);
            QCOMPARE(w->objectName(), QString::fromLatin1(Edits[k]));
        }
        QCOMPARE(nextTabStop(w), static_cast<QWidget*>(save));
        QCOMPARE(nextTabStop(save), static_cast<QWidget*>(back));
        // From the last button the ring leads straight back to the first edit, which shows that
        // nothing else in the editor takes Tab.
        QCOMPARE(nextTabStop(back), static_cast<QWidget*>(control<QLineEdit>(editor, Edits[0])));
    }

    void setUpHidesUnusedRowsAndClosesTheGaps_data()
    {
        QTest::addColumn<QList<int>>("used"); // fields in use, from 1
        QTest::addColumn<QList<int>>("tops"); // caption box top of each row in use
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("form");
        // A hidden row takes 44 pixels off panel, bar and form alike: with three rows in use five
        // are hidden, so 377 becomes 157, 376 becomes 156 and 455 becomes 235.
        QTest::newRow("all eight") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                   << QList<int>{12, 56, 100, 144, 188, 232, 275, 320} << 377 << 376 << 455;
        QTest::newRow("field 1 alone") << QList<int>{1} << QList<int>{12} << 69 << 68 << 147;
        QTest::newRow("fields 1, 2, 4") << QList<int>{1, 2, 4} << QList<int>{12, 56, 100} << 157 << 156 << 235;
        QTest::newRow("2 unused, 3 used") << QList<int>{1, 3} << QList<int>{12, 56} << 113 << 112 << 191;
        // Row 7, designed at 275, moves up past five hidden rows to 275 - 220 = 55, and row 8 to
        // 320 - 220 = 100. A layout that just counted 44 from the top would put the second row at
        // 56.
        QTest::newRow("7 and 8 after gaps") << QList<int>{1, 7, 8} << QList<int>{12, 55, 100} << 157 << 156 << 235;
    }
    void setUpHidesUnusedRowsAndClosesTheGaps()
    {
        QFETCH(QList<int>, used);
        QFETCH(QList<int>, tops);
        QFETCH(int, panel);
        QFETCH(int, bar);
        QFETCH(int, form);
        AppContext& c = fx.context();
        // A first set-up that hides row 2 and moves every row below it up,
        // then the case: each set-up sets every place afresh.
        for (const bool first : {true, false}) {
            std::array<bool, 8> inUse{};
            for (int k = 0; k < 8; ++k)
                inUse[k] = first ? k != 1 : used.contains(k + 1);
            openMain(eightFields(inUse, {20, 20, 20, 20, 20, 20, 20, 20}));
            // Written after openMain, which closes and reloads the main table, and before setUp,
            // which fills the edits from these values.
            for (int k = 0; k < 8; ++k)
                c.ws.MainTable.Values[k] = cp("значение ") + std::to_string(k + 1);
            editor->setUp(mainAdd());
        }
        // i counts the rows in use and k the fields. For {1, 7, 8}, field 7 has k = 6 but i = 1,
        // so its box is held against tops[1], 55.
        int i = 0;
        for (int k = 0; k < 8; ++k) {
            auto* box = control<QGroupBox>(editor, Boxes[k]);
            auto* edit = control<QLineEdit>(editor, Edits[k]);
            if (!used.contains(k + 1)) {
                QVERIFY2(box->isHidden() && edit->isHidden(), Boxes[k]);
                // Hidden rows go back to their design places.
                QCOMPARE(box->y(), DesignTops[k]);
                QCOMPARE(edit->y(), DesignTops[k] + 12);
                continue;
            }
            QVERIFY2(!box->isHidden() && !edit->isHidden(), Boxes[k]);
            QCOMPARE(box->y(), tops[i]);
            QCOMPARE(edit->y(), tops[i] + 12);
            // The caption is padded with blanks to 30 characters, so "Поле 1" is followed by 24 of
            // them.
            QCOMPARE(control<QLabel>(editor, Labels[k])->text(), QStringLiteral("Поле %1").arg(k + 1).leftJustified(30));
            QCOMPARE(edit->text(), QStringLiteral("значение %1").arg(k + 1));
            ++i;
        }
        QCOMPARE(control<QGroupBox>(editor, "GroupBox1")->height(), panel);
        QCOMPARE(control<QGroupBox>(editor, "GroupBox2")->y(), bar);
        // The expected form height includes the window frame, while height() leaves it out; with
        // eight rows that is 428 + 27 = 455.
        QCOMPARE(editor->height() + RecordEditor::FrameHeight, form);
        QCOMPARE(editor->width(), 754);
    }

    void editWidthAndLengthFollowTheFieldSize()
    {
        // The widths expected are 8 pixels a character plus 5: 20 gives 165, 70 gives 565 and 74
        // gives 597. The last is wider than the designed 585 and, starting at 160, ends at 757,
        // past the editor's 754.
        openMain(eightFields({true, true, true, false, false, false, false, false}, {20, 70, 74, 1, 1, 1, 1, 1}));
        editor->setUp(mainAdd());
        struct Row {
            const char* edit;
            int width;
            int length;
        };
        const char* const counts[] = {"Length1", "Length2", "Length3"};
        int i = 0;
        for (const Row& r : {Row{"MaskEdit1", 165, 20}, Row{"MaskEdit2", 565, 70}, Row{"MaskEdit3", 597, 74}}) {
            auto* edit = control<QLineEdit>(editor, r.edit);
            QCOMPARE(edit->width(), r.width);
            QCOMPARE(edit->height(), 21);
            // Each box counts what it holds against the field's size, and
            // the count stands where it is seen: inside the box or beside it.
            auto* count = control<QLabel>(editor, counts[i++]);
            QCOMPARE(count->text(), QStringLiteral("0 / %1").arg(r.length));
            QVERIFY(count->isVisibleTo(editor));
            // The third box runs past the editor's right edge, where a count beside it would be
            // out of sight, so a count lying over its box is accepted too.
            QVERIFY(count->geometry().intersects(edit->geometry()) || count->x() > edit->geometry().right());
            QCOMPARE(count->y(), edit->y());
        }
        QVERIFY(!control<QLabel>(editor, "Length4")->isVisibleTo(editor));
        QCOMPARE(editor->width(), 754); // never widened
        // What is typed past the field's size stays whole, counted and marked.
        auto* first = control<QLineEdit>(editor, "MaskEdit1");
        first->clear();
        typeText(first, QStringLiteral("абвгдеёжзийклмнопрстуфх"));
        QCOMPARE(first->text(), QStringLiteral("абвгдеёжзийклмнопрстуфх"));
        QCOMPARE(control<QLabel>(editor, "Length1")->text(), QStringLiteral("23 / 20"));
        QVERIFY(first->property("overLength").toBool());
        QVERIFY(control<QLabel>(editor, "Length1")->palette().color(QPalette::WindowText) !=
                editor->palette().color(QPalette::WindowText));
        // Three steps back from 23 letters reach 20. A text exactly as long as its field is not
        // over length, so the mark has to go.
        first->backspace();
        first->backspace();
        first->backspace();
        QCOMPARE(control<QLabel>(editor, "Length1")->text(), QStringLiteral("20 / 20"));
        QVERIFY(!first->property("overLength").toBool());
    }

    // A caption is the title as the header holds it, its blanks included.
    void captionsAreTheTitlesAsRead()
    {
        // The titles cover leading blanks, two blanks in a row and blanks alone; trimming or
        // collapsing them would change a caption below.
        Header h = eightFields({true, true, true, false, false, false, false, false}, {10, 10, 10, 1, 1, 1, 1, 1});
        h[0].Title = cp("  Код");
        h[1].Title = cp("Цена за  шт.");
        h[2].Title = std::string(30, ' ');
        openMain(h);
        editor->setUp(mainAdd());
        QCOMPARE(control<QLabel>(editor, "Label1")->text(), QStringLiteral("  Код").leftJustified(30));
        QCOMPARE(control<QLabel>(editor, "Label2")->text(), QStringLiteral("Цена за  шт.").leftJustified(30));
        QCOMPARE(control<QLabel>(editor, "Label3")->text(), QString(30, QLatin1Char(' ')));
    }

    void onlyAFlagOfExactlyZeroHidesARow()
    {
        openMain(eightFields({true, true, false, false, false, false, false, false}, {20, 20, 20, 20, 20, 20, 20, 20}));
        // The third field is loaded with "0" and its flag then overwritten in the workspace, so
        // setUp meets a value that is neither "0" nor "1". Three rows show and five are hidden.
        fx.context().ws.MainTable.InUse[2] = "x";
        editor->setUp(mainAdd());
        QVERIFY(!control<QLineEdit>(editor, "MaskEdit3")->isHidden());
        QCOMPARE(control<QGroupBox>(editor, "GroupBox1")->height(), 377 - 44 * 5);
    }

    // Sets the same editor up three times: with a child listed, without one, and for the main
    // table. What a linked set-up leaves in the controls, above all the read-only key, has to be
    // cleared by the main one.
    void linkedSetUpShowsTheKeyReadOnlyAndMainMakesItEditableAgain()
    {
        AppContext& c = fx.context();
        const Header parent = makeHeader({{cp("Код"), 5}, {cp("Имя"), 20}});
        const Header child = makeHeader({{cp("Код"), 5}, {cp("Сумма"), 10}}, true);
        const std::string parentPath = makeTable("parent.qtb", parent, {{cp("А1"), "x"}, {"B2", "y"}});
        const std::string childPath = makeTable("child.qtb", child, {{cp("А1"), "10"}});
        c.ops.loadMainHeader(parentPath);
        c.ops.listAll();
        QVERIFY(c.records.Attach(childPath));
        auto* key = control<QLineEdit>(editor, "MaskEdit1");

        // A child record is listed: its key.
        c.ws.LinkedTable.Values[0] = "stale";
        // Add has to replace the "stale" left in Values[0] by the key of the listed child, or the
        // editor would show it.
        QVERIFY(setUpFor(c.records.Add(Slot::Linked, childPath)));
        QCOMPARE(key->text(), QStringLiteral("А1"));
        QVERIFY(key->isReadOnly());
        QCOMPARE(control<QLabel>(editor, "Label2")->text(), QStringLiteral("Сумма").leftJustified(30));
        QCOMPARE(control<QLineEdit>(editor, "MaskEdit2")->width(), 85);

        // No child listed: the parent row's key.
        c.view.Grid1.setCurrentRow(2);
        // Row 2 is "B2", which no child record carries, so the linked listing is empty and the key
        // has to come from the parent row.
        c.ops.listLinkedForCurrentRow();
        QVERIFY(setUpFor(c.records.Add(Slot::Linked, childPath)));
        QCOMPARE(key->text(), QStringLiteral("B2"));
        QVERIFY(key->isReadOnly());

        QVERIFY(setUpFor(c.records.Add(Slot::Main, "")));
        QVERIFY(!key->isReadOnly());
        QCOMPARE(key->text(), QString());
        QCOMPARE(control<QLabel>(editor, "Label2")->text(), QStringLiteral("Имя").leftJustified(30));
    }

    void typingAndSavingWritesTheRecordAndCloses()
    {
        AppContext& c = fx.context();
        const Header h = makeHeader({{cp("Название"), 20}});
        const std::string path = openMain(h);
        QVERIFY(setUpFor(c.records.Add(Slot::Main, "")));
        // A check that fails in here returns from the lambda, not from the test; Qt Test still
        // records the failure.
        whenModal([&](QWidget* w) {
            QCOMPARE(w, static_cast<QWidget*>(editor));
            typeText(control<QLineEdit>(editor, "MaskEdit1"), QStringLiteral(" Привет "));
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
            QVERIFY(!editor->isVisible());
        });
        QCOMPARE(showModal(editor), int(QDialog::Accepted));
        QCOMPARE(MessageBox::takeShown(), QStringList{});
        const std::string bytes = readFile(QString::fromStdString(path));
        // After the first 307 bytes come "*DN1" (4), the value padded to 20 and 14 closing bytes:
        // 307 + 4 + 20 + 14 = 345. The blanks typed around the word are not stored.
        QCOMPARE(bytes.size(), std::size_t(345));
        QCOMPARE(bytes.substr(307), "*DN1" + fitWidth(encodeValue(cp("Привет")), 20) + "*NZ1       *SE");
        QCOMPARE(c.ws.MainTable.EditMode, EditKind::None);
        QCOMPARE(c.view.Grid1.cell(1, 0), std::string_view(cp("Привет")));

        // Editing it: the editor shows the stored value and writes in place.
        QVERIFY(setUpFor(c.records.Edit(Slot::Main, "")));
        auto* edit = control<QLineEdit>(editor, "MaskEdit1");
        QCOMPARE(edit->text(), QStringLiteral("Привет"));
        whenModal([&](QWidget*) {
            edit->setText(QStringLiteral("Пока"));
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
        });
        QCOMPARE(showModal(editor), int(QDialog::Accepted));
        // The value takes the bytes from 311 up to 331, behind the 307 and the four of "*DN1", so
        // an edit in place must leave what stands before and after it as it was.
        QCOMPARE(readFile(QString::fromStdString(path)),
                 bytes.substr(0, 311) + fitWidth(encodeValue(cp("Пока")), 20) + bytes.substr(331));

        // A pasted line break or tab is saved as a blank, as the import takes it.
        QVERIFY(setUpFor(c.records.Edit(Slot::Main, "")));
        whenModal([&](QWidget*) {
            // The tab gives one blank and the \r\n pair one as well, not two, so the stored text
            // is ten characters long.
            edit->setText(QStringLiteral("Не\tтак\r\nвот"));
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
        });
        QCOMPARE(showModal(editor), int(QDialog::Accepted));
        QCOMPARE(MessageBox::takeShown(), QStringList{});
        QCOMPARE(readFile(QString::fromStdString(path)),
                 bytes.substr(0, 311) + fitWidth(encodeValue(cp("Не так вот")), 20) + bytes.substr(331));
    }

    void refusalsKeepTheEditorOpenAndTheFileUnchanged_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("not in Windows-1251")
            << QStringLiteral("Цена 漢")
            << QStringLiteral("В поле «Имя» есть символ «漢», которого нет в кодировке Windows-1251!");
        // The symbol takes two UTF-16 units in a QString, yet the message has to quote it as one
        // character.
        QTest::newRow("outside the basic plane")
            << QStringLiteral("ok😀") << QStringLiteral("В поле «Имя» есть символ «😀», которого нет в кодировке Windows-1251!");
        QTest::newRow("longer than its field, named")
            << QStringLiteral("Краска фасадная белая")
            << QStringLiteral("Значение поля «Имя» длиннее 20 знаков!");
        QTest::newRow("a control character, named")
            << QStringLiteral("a\u0007b")
            << QStringLiteral("В значении поля «Имя» есть управляющий символ (код 7), которого не может быть в таблице!");
    }
    void refusalsKeepTheEditorOpenAndTheFileUnchanged()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        AppContext& c = fx.context();
        const std::string path = openMain(makeHeader({{cp("Код"), 10}, {cp("Имя"), 20}}));
        const std::string before = readFile(QString::fromStdString(path));
        QVERIFY(setUpFor(c.records.Add(Slot::Main, "")));
        whenModal([&](QWidget*) {
            // The first field gets a valid value, so the single message expected can only come
            // from the second.
            control<QLineEdit>(editor, "MaskEdit1")->setText(QStringLiteral("1"));
            control<QLineEdit>(editor, "MaskEdit2")->setText(typed);
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
            QCOMPARE(MessageBox::takeShown(), QStringList{message});
            QVERIFY(editor->isVisible());
            QCOMPARE(control<QLineEdit>(editor, "MaskEdit2")->text(), typed);
            // A refused save leaves the dialog running, so the steps have to close it by the other
            // button for showModal to return.
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
        });
        QCOMPARE(showModal(editor), int(QDialog::Rejected));
        QCOMPARE(readFile(QString::fromStdString(path)), before);
        QCOMPARE(c.ws.MainTable.EditMode, EditKind::Add);
    }

    void textOfAHiddenRowIsNeverRefused()
    {
        AppContext& c = fx.context();
        const std::string path = openMain(makeHeader({{cp("Код"), 10}}));
        QVERIFY(setUpFor(c.records.Add(Slot::Main, "")));
        // Only the first field is in use, so this edit is hidden. Its text holds a character that
        // is refused in a visible row, so a save that checked hidden rows would fail here.
        control<QLineEdit>(editor, "MaskEdit3")->setText(QStringLiteral("a b 漢"));
        whenModal([&](QWidget*) {
            control<QLineEdit>(editor, "MaskEdit1")->setText(QStringLiteral("7"));
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
        });
        QCOMPARE(showModal(editor), int(QDialog::Accepted));
        QCOMPARE(MessageBox::takeShown(), QStringList{});
        QCOMPARE(readFile(QString::fromStdString(path)).substr(307), "*DN1" + fitWidth("7", 10) + "*NZ1       *SE");
    }

    void backAfterAddChangesNothing()
    {
        AppContext& c = fx.context();
        const std::string path = openMain(makeHeader({{cp("Код"), 10}}));
        const std::string before = readFile(QString::fromStdString(path));
        QVERIFY(setUpFor(c.records.Add(Slot::Main, "")));
        whenModal([&](QWidget*) {
            QTest::keyClicks(control<QLineEdit>(editor, "MaskEdit1"), QStringLiteral("abc"));
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn2"), Qt::LeftButton);
        });
        QCOMPARE(showModal(editor), int(QDialog::Rejected));
        QCOMPARE(readFile(QString::fromStdString(path)), before);
        QCOMPARE(c.ws.MainTable.EditMode, EditKind::Add);
        QCOMPARE(c.ws.MainTable.Values[0], std::string());
    }

    void failedWriteShowsTheErrorAndKeepsTheEditorOpen()
    {
        AppContext& c = fx.context();
        const std::string path = openMain(makeHeader({{cp("Код"), 10}}));
        const std::string before = readFile(QString::fromStdString(path));
        QVERIFY(setUpFor(c.records.Add(Slot::Main, "")));
        whenModal([&](QWidget*) {
            control<QLineEdit>(editor, "MaskEdit1")->setText(QStringLiteral("abc"));
            // A file size limit makes the write come back short, as a full disk does.
            {
                // The limit is the file's present size, so growing it by a single byte already
                // fails. It ends with the block, before the second save.
                const FileSizeLimit limit(before.size());
                QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
            }
            const QStringList shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown.first().contains(QStringLiteral("превышен допустимый размер файла")), qPrintable(shown.first()));
            QVERIFY(editor->isVisible());
            QCOMPARE(readFile(QString::fromStdString(path)), before);
            // With the mode still Add, the second click adds the record without a new Add command.
            QCOMPARE(c.ws.MainTable.EditMode, EditKind::Add);
            // With room again the same texts are saved.
            QTest::mouseClick(control<QPushButton>(editor, "BitBtn1"), Qt::LeftButton);
            QVERIFY(!editor->isVisible());
        });
        QCOMPARE(showModal(editor), int(QDialog::Accepted));
        // The net growth is 14 bytes, "*DN1" and the ten of the value: 321 bytes become 335, as
        // the closing part keeps its length.
        QCOMPARE(readFile(QString::fromStdString(path)).size(), before.size() + 25 - 11);
    }

private:
    std::string makeTable(const std::string& name, const Header& h, const std::vector<QtbFile::Values>& records = {})
    {
        const std::string path = fx.filePath(QString::fromStdString(name)).toStdString();
        createTable(path, h, records);
        return path;
    }

    // Sets the editor up for what a record command began; false when it was refused.
    bool setUpFor(const std::optional<RecordEdit>& edit)
    {
        // A refusal leaves the editor as it was, so the callers wrap this in QVERIFY to stop
        // before they show an old set-up.
        if (edit)
            editor->setUp(*edit);
        return edit.has_value();
    }

    // An add to the main table, for the set-up of the rows alone.
    static RecordEdit mainAdd()
    {
        // Whatever else the struct holds keeps its default; the tests that use this stop at the
        // set-up and don't save.
        RecordEdit add;
        add.Kind = EditKind::Add;
        return add;
    }

    // Opens a new table of header `h` as the main table.
    std::string openMain(const Header& h)
    {
        AppContext& c = fx.context();
        // The file name is the same on each call and a test may call this twice, so the table
        // opened before is closed before its file is written again.
        c.ws.closeMain();
        const std::string path = makeTable("main.qtb", h);
        // QVERIFY can't stand here, as it returns without a value and this function returns a
        // string; qFatal ends the program instead.
        if (!c.ops.loadMainHeader(path))
            qFatal("table not loaded");
        return path;
    }
};

MORVANE_GUI_TEST_MAIN(EditorTest)
#include "editor_test.moc"
