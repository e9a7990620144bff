#include "GridCommands.h"

#include "Cp1251.h"
#include "Dialogs.h"
#include "DatabaseExport.h"
#include "Export.h"
#include "GridPrinter.h"
#include "Progress.h"
#include "StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

namespace morvane {

namespace {

QAction* command(StringGrid* grid, const QString& caption, const char* name)
{
    auto* action = new QAction(caption, grid);
    action->setObjectName(QString::fromLatin1(name));
    grid->addAction(action);
    return action;
}

char decimalSeparator()
{
    std::string separator;
    if (toCp1251(QLocale::system().decimalPoint(), separator) && separator.size() == 1)
        return separator[0];
    return '.';
}

} // namespace

GridCommands::GridCommands(StringGrid* grid, std::function<std::string()> tablePath)
    : QObject(grid), grid_(grid), tablePath_(std::move(tablePath))
{
    grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction* copyAction = command(grid_, QStringLiteral("Копировать"), "actionCopy");
    copyAction->setShortcut(QKeySequence::Copy);
    // Each grid copies its own rows: the shortcut works where the focus is.
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    // The grid itself would copy only its current cell on Ctrl+C; the key is
    // taken before it, and the shortcut stays shown in the menu.
    grid_->installEventFilter(this);
    QAction* exportAction = command(grid_, QStringLiteral("Экспорт…"), "actionExport");
    QAction* printAction = command(grid_, QStringLiteral("Печать…"), "actionPrint");
    connect(copyAction, &QAction::triggered, this, [this] { guarded(grid_->window(), [this] { copy(); }); });
    connect(exportAction, &QAction::triggered, this, [this] { guarded(grid_->window(), [this] { exportRows(); }); });
    connect(printAction, &QAction::triggered, this, [this] { guarded(grid_->window(), [this] { print(); }); });
}

bool GridCommands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Delivered as a key press, to come back here.
                event->accept();
                return false;
            }
            guarded(grid_->window(), [this] { copy(); });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QStringList GridCommands::exportFilters()
{
    return {QStringLiteral("CSV, UTF-8 (*.csv)"), QStringLiteral("CSV, Windows-1251 (*.csv)"),
            QStringLiteral("XLSX (*.xlsx)"), QStringLiteral("SQLite (*.sqlite *.db)")};
}

QString GridCommands::tableFileName() const
{
    const std::string& path = tablePath_();
    const auto slash = path.find_last_of('/');
    return shownFileName(slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1));
}

void GridCommands::copy()
{
    const GridData& grid = grid_->grid();
    const StringGrid::RowRange rows = grid_->selectedRows();
    const int first = rows.first;
    int last = rows.last;
    // A grid that lists nothing gives its titles only.
    if (Export::listedRows(grid) == 0)
        last = first - 1;
    QApplication::clipboard()->setText(fromCp1251(Export::tsv(grid, first, last)));
}

void GridCommands::exportRows()
{
    QWidget* window = grid_->window();
    const QString base = QFileInfo(tableFileName()).completeBaseName();
    int filter = 0;
    QString path = SaveDialog::execute(window, QStringLiteral("Экспорт"),
                                       QDir::current().filePath(base.isEmpty() ? QStringLiteral("export") : base),
                                       exportFilters(), filter);
    if (path.isEmpty())
        return;
    Export::Options options;
    options.Kind = static_cast<Export::Format>(std::clamp(filter, 0, static_cast<int>(exportFilters().size()) - 1));
    // The name typed decides: a ".csv" or ".xlsx" (any case) asks for its own
    // format whatever type is chosen; a name without an extension takes the
    // chosen type's.
    if (const auto typed = Export::formatForName(QFile::encodeName(QFileInfo(path).fileName()).toStdString())) {
        const bool csvChosen = options.Kind == Export::Format::CsvUtf8 || options.Kind == Export::Format::CsvCp1251;
        if (!(*typed == Export::Format::CsvUtf8 && csvChosen))
            options.Kind = *typed;
    } else if (QFileInfo(path).suffix().isEmpty()) {
        path += QLatin1Char('.') + QString::fromLatin1(Export::extensionOf(options.Kind));
    }
    options.ListSeparator = Export::listSeparatorFor(decimalSeparator());
    options.TableName = QFileInfo(tableFileName()).completeBaseName().toStdString();
    if (options.TableName.empty())
        options.TableName = QFileInfo(path).completeBaseName().toStdString();
    // A table file is never written over by an export.
    if (QFileInfo(path).suffix().compare(QStringLiteral("qtb"), Qt::CaseInsensitive) == 0) {
        MessageBox::information(window, QString::fromUtf8(Export::QtbTargetRefused));
        return;
    }

    const GridData& grid = grid_->grid();
    if (const std::string refused = Export::refusal(grid, options); !refused.empty()) {
        MessageBox::information(window, QString::fromUtf8(refused));
        return;
    }
    // A database the user has keeps its other tables; one of this table's
    // name is replaced only when the user says so.
    if (options.Kind == Export::Format::Sqlite &&
        DatabaseExport::sqliteHasTable(QFile::encodeName(path).toStdString(), options.TableName)) {
        if (!MessageBox::question(window, QStringLiteral("В базе данных «%1» уже есть таблица «%2». Заменить её?")
                                              .arg(QFileInfo(path).fileName(),
                                                   QString::fromStdString(DatabaseExport::tableName(options.TableName)))))
            return;
        options.ReplaceTable = true;
    }
    Progress progress(window, QStringLiteral("Экспорт в ") + QFileInfo(path).fileName());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    Export::write(grid, QFile::encodeName(path).toStdString(), options, progress.callback());
}

void GridCommands::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(tableFileName());
    QPrintPreviewDialog preview(&printer, grid_->window());
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("Печать"));
    const GridPrinter pages(grid_->grid(), tableFileName());
    // A preview keeps every page it shows: a long listing is printed only when
    // asked for, and its pages are painted under a progress window that can
    // stop them.
    const long long rows = Export::listedRows(grid_->grid());
    if (rows > LongPrint &&
        !MessageBox::question(grid_->window(), QStringLiteral("Для печати выбрано строк: %1, это сотни страниц. Продолжить?")
                                                   .arg(rows)))
        return;
    // Landscape when the columns at their full width are wider than a
    // portrait page; the preview can still turn the page.
    printer.setPageOrientation(pages.bestOrientation(&printer));
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&, rows](QPrinter* target) {
        if (rows <= LongPrint) {
            pages.print(target);
            return;
        }
        Progress progress(&preview, QStringLiteral("Подготовка страниц к печати"));
        pages.print(target, progress.callback());
    });
    preview.exec();
}

} // namespace morvane
