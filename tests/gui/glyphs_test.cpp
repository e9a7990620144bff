/*
 * Checks the pictures on the program's buttons by comparing pixels. Each test first sets the icon
 * theme, which QIcon keeps for the whole process, and only then builds a Morvane. It then finds
 * buttons through the program's context and compares their icons, rendered at 16 by 16, with
 * pictures loaded from the resources or with a plain red square. The tests cover running with no
 * usable theme, the disabled state of one button, and a theme that has one of the wanted icons but
 * lacks another.
 */
#include "GuiTest.h"
#include "DataViewWindow.h"
#include "RecordEditor.h"
#include "MainWindow.h"
#include "NewTableDialog.h"
#include "SixToEightDialog.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

using namespace morvane;
using namespace morvane::test;

namespace {
enum class Form { Main, Shag, EditTable, InputData, preobr8 };

// Maps a table entry to a window of the running program. The pointers come from the context, so
// they are looked up anew for each Morvane.
QWidget* form(AppContext& c, Form f)
{
    switch (f) {
    case Form::Main: return c.mainWindow;
    case Form::Shag: return c.newTableDialog;
    case Form::EditTable: return c.dataView;
    case Form::InputData: return c.recordEditor;
    case Form::preobr8: return c.sixToEightDialog;
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return nullptr;
}

// Every button of the forms with the picture it shows: the program's own
// picture of that name, or none.
struct ButtonGlyph {
    Form form;
    // Object name; it repeats from form to form ("BitBtn1" occurs in all five), so it identifies a
    // button only together with the form.
    const char* button;
    // UTF-8 text, compared with the button's whole caption.
    const char* caption;
    const char* picture; // nullptr: a button without glyph
};
const ButtonGlyph Buttons[] = {
    {Form::Main, "BitBtn3", "Да", "new"},
    {Form::Main, "BitBtn1", "Открыть", "open"},
    {Form::Main, "BitBtn2", "Удалить", "delete"},
    {Form::Shag, "BitBtn2", "Создать...", "new"},
    {Form::Shag, "BitBtn1", "Возврат", "back"},
    {Form::EditTable, "BitBtn6", "Показать все", "showall"},
    {Form::EditTable, "BitBtn5", "Показать", "find"},
    {Form::EditTable, "BitBtn3", "Добавить", "add"},
    {Form::EditTable, "BitBtn4", "Редакт.", "edit"},
    {Form::EditTable, "BitBtn1", "Удалить", "delete"},
    {Form::EditTable, "BitBtn2", "Возврат", "back"},
    {Form::EditTable, "BitBtn7", "Взять", nullptr},
    {Form::EditTable, "BitBtn11", "Сумма", nullptr},
    {Form::EditTable, "BitBtn8", "Добавить", "add"},
    {Form::EditTable, "BitBtn9", "Редакт.", "edit"},
    {Form::EditTable, "BitBtn10", "Удалить", "delete"},
    {Form::InputData, "BitBtn1", "Сохранить", "save"},
    {Form::InputData, "BitBtn2", "Назад", "back"},
    {Form::preobr8, "BitBtn1", "Взять", "open"},
    {Form::preobr8, "BitBtn2", "Выполнить", "run"},
    {Form::preobr8, "BitBtn3", "Возврат", "back"},
};

QImage shown(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    // QImage's comparison also fails on a different size or format, so both this and picture() end
    // in ARGB32.
    return icon.pixmap(QSize(16, 16), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A picture file as a button would show it (through a pixmap, as icons are).
QImage picture(const QString& path)
{
    return QPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32);
}

// An icon theme in `folder` named "morvanetest" that holds one picture,
// "document-open", a plain red square.
void makeTheme(const QString& folder)
{
    // QVERIFY leaves the function with a bare return, so this helper has to return void.
    const QString theme = folder + QStringLiteral("/morvanetest");
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/16x16/actions")));
    // The index has to list the directory, or the icon lookup will not search it.
    writeFile(theme + QStringLiteral("/index.theme"),
              "[Icon Theme]\nName=morvanetest\nDirectories=16x16/actions\n\n"
              "[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n");
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(theme + QStringLiteral("/16x16/actions/document-open.png")));
}
} // namespace

class GlyphsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        closeModals();
        // These settings are static in QIcon and would otherwise carry over into the next test.
        QIcon::setThemeSearchPaths({});
        QIcon::setThemeName(QString());
    }

    void withoutIconThemeEveryGlyphIsTheProgramsOwnPicture()
    {
        QTemporaryDir empty;
        // An empty search path and a name without a theme leave nothing to be found, so only the
        // program's own pictures remain.
        QIcon::setThemeSearchPaths({empty.path()});
        QIcon::setThemeName(QStringLiteral("none"));
        Morvane program;
        for (const ButtonGlyph& b : Buttons) {
            auto* button = control<QPushButton>(form(program.context(), b.form), b.button);
            // Names the failing row of the table, as in: BitBtn3 "Да".
            const QByteArray where = QByteArray(b.button) + " \"" + b.caption + "\"";
            QCOMPARE(button->text(), QString::fromUtf8(b.caption));
            if (!b.picture) {
                QVERIFY2(button->icon().isNull(), where);
                continue;
            }
            QVERIFY2(!button->icon().isNull(), where);
            // "new" gives ":/glyphs/new-16.png".
            const QImage own = picture(QStringLiteral(":/glyphs/%1-16.png").arg(QLatin1String(b.picture)));
            // A picture missing from the resources fails here, not as a difference in pixels.
            QVERIFY2(!own.isNull(), where);
            QVERIFY2(shown(button->icon()) == own, where);
        }
    }

    void showAllHasItsOwnPictureWhenDisabled()
    {
        QTemporaryDir empty;
        QIcon::setThemeSearchPaths({empty.path()});
        QIcon::setThemeName(QStringLiteral("none"));
        Morvane program;
        const QIcon icon = control<QPushButton>(program.context().dataView, "BitBtn6")->icon();
        QCOMPARE(shown(icon, QIcon::Disabled), picture(QStringLiteral(":/glyphs/showall-disabled-16.png")));
        // Rules out a disabled picture that merely repeats the normal one.
        QVERIFY(shown(icon, QIcon::Disabled) != shown(icon, QIcon::Normal));
    }

    void theDesktopIconThemeComesFirst()
    {
        QTemporaryDir themes;
        makeTheme(themes.path());
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("morvanetest"));
        Morvane program;
        AppContext& c = program.context();
        QImage red(16, 16, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // The theme has "document-open", so both buttons that open a file show it ...
        QCOMPARE(shown(control<QPushButton>(c.mainWindow, "BitBtn1")->icon()), red);
        QCOMPARE(shown(control<QPushButton>(c.sixToEightDialog, "BitBtn1")->icon()), red);
        // ... and it lacks "edit-delete", so "Удалить" keeps the program's own picture.
        QCOMPARE(shown(control<QPushButton>(c.mainWindow, "BitBtn2")->icon()), picture(QStringLiteral(":/glyphs/delete-16.png")));
    }
};

MORVANE_GUI_TEST_MAIN(GlyphsTest)
#include "glyphs_test.moc"
