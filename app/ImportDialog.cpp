/*
 * Turns an examined CSV or XLSX file into a new table under the user's control. load() fills
 * source_ and builds the preview and one row of controls per column from a proposed plan; plan()
 * reads those controls back, and onImport() checks the result and writes it. The rows, the plan
 * and source_ are matched by column position alone. load() has to succeed before the dialog is
 * shown, and is meant to run once per dialog, because it installs a layout and appends to the
 * control lists.
 */
#include "ImportDialog.h"

#include "Cp1251.h"
#include "Dialogs.h"
#include "FormSupport.h"
#include "NewTable.h"
#include "Progress.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace morvane {

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Import"));
    setWindowTitle(QStringLiteral("Импорт из CSV"));
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);

    info_ = named(new QLabel(this), "ImportInfo");
    info_->setWordWrap(true);
    layout->addWidget(info_);
    replaced_ = named(new QLabel(this), "ImportReplaced");
    replaced_->setWordWrap(true);
    // Stays hidden until load() finds replaced characters to report, so it takes no room in the
    // layout before that.
    replaced_->hide();
    layout->addWidget(replaced_);

    preview_ = named(new QTableWidget(this), "ImportPreview");
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_->verticalHeader()->hide();
    preview_->setWordWrap(false);
    preview_->setAccessibleName(QStringLiteral("Первые записи файла"));
    layout->addWidget(preview_, 2);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // Empty for now: the number of columns is known only after load(), which gives this widget its
    // grid.
    columnsBox_ = new QWidget(scroll);
    scroll->setWidget(columnsBox_);
    layout->addWidget(scroll, 3);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Имя новой таблицы:"), this);
    nameRow->addWidget(nameLabel);
    name_ = named(new QLineEdit(this), "ImportName");
    nameLabel->setBuddy(name_);
    nameRow->addWidget(name_, 1);
    layout->addLayout(nameRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = named(new QPushButton(QStringLiteral("Импорт"), this), "ImportOk");
    auto* cancel = named(new QPushButton(QStringLiteral("Отмена"), this), "ImportCancel");
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // take Enter for itself; with both switched off, Enter on a focused "Отмена" still goes to the
    // default button.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    // Enter imports, wherever the focus is in the dialog.
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] { guarded(this, [this] { onImport(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool ImportDialog::load(const QString& csvPath, const QString& folder)
{
    folder_ = folder;
    {
        // The dialog is not on screen yet, so the progress belongs to its parent. The inner block
        // ends the progress before the widgets are filled, and a false result returns with none of
        // them touched.
        Progress progress(parentWidget(), QStringLiteral("Чтение ") + QFileInfo(csvPath).fileName());
        if (!CsvImport::examine(QFile::encodeName(csvPath).toStdString(), source_, progress.callback()))
            return false;
    }
    // A tab would be invisible between the quotes, so it is given by name.
    const QString separator = source_.Separator == '\t' ? QStringLiteral("табуляция")
                                                        : QStringLiteral("«%1»").arg(QLatin1Char(source_.Separator));
    if (source_.File == CsvImport::FileKind::Xlsx) {
        setWindowTitle(QStringLiteral("Импорт из XLSX"));
        info_->setText(QStringLiteral("Файл: %1\nЛист: «%2»; записей: %3")
                           .arg(QDir::toNativeSeparators(csvPath), QString::fromStdString(source_.Sheet))
                           .arg(source_.Records));
    } else {
        setWindowTitle(QStringLiteral("Импорт из CSV"));
        info_->setText(QStringLiteral("Файл: %1\nКодировка: %2; разделитель: %3; записей: %4")
                           .arg(QDir::toNativeSeparators(csvPath),
                                source_.Kind == CsvImport::Encoding::Utf8 ? QStringLiteral("UTF-8")
                                                                          : QStringLiteral("Windows-1251"),
                                separator)
                           .arg(source_.Records));
    }
    // Line breaks and tabs inside values become blanks: the preview shows
    // them so, and says in which lines.
    if (source_.Replaced > 0) {
        QStringList lines;
        for (const long long line : source_.ReplacedLines)
            lines << QString::number(line);
        QString text = QStringLiteral("Переводы строк и табуляции внутри значений заменены пробелами в строках: %1")
                           .arg(lines.join(QStringLiteral(", ")));
        // ReplacedLines may hold fewer entries than Replaced counts. With Replaced at 25 and 20
        // line numbers listed, the text ends in "и ещё в 5".
        if (source_.Replaced > static_cast<long long>(source_.ReplacedLines.size()))
            text += QStringLiteral(" и ещё в %1").arg(source_.Replaced - static_cast<long long>(source_.ReplacedLines.size()));
        replaced_->setText(text + QLatin1Char('.'));
        replaced_->show();
    } else {
        replaced_->hide();
    }

    const int columns = static_cast<int>(source_.Columns.size());
    preview_->setColumnCount(columns);
    preview_->setRowCount(static_cast<int>(source_.Preview.size()));
    QStringList headers;
    for (const auto& c : source_.Columns)
        headers << QString::fromUtf8(c.Title);
    preview_->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < preview_->rowCount(); ++r) {
        const auto& row = source_.Preview[static_cast<std::size_t>(r)];
        // A row may have fewer values than there are columns, and its remaining cells stay empty;
        // values past the last column are not shown.
        for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c)
            preview_->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(row[static_cast<std::size_t>(c)])));
    }
    preview_->resizeColumnsToContents();

    // Grid row 0 holds the captions, and column c sits in row c + 1. With three columns, rows 1 to
    // 3 are controls, row 4 is the note and row 5 takes the stretch.
    auto* grid = new QGridLayout(columnsBox_);
    const QStringList captions = {QStringLiteral("Колонка"), QStringLiteral("Брать"), QStringLiteral("Заголовок"),
                                  QStringLiteral("Длина"), QStringLiteral("Самое длинное значение")};
    for (int i = 0; i < captions.size(); ++i)
        grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(captions[i]), columnsBox_), 0, i);
    const CsvImport::Plan proposed = CsvImport::propose(source_);
    for (int c = 0; c < columns; ++c) {
        const auto& choice = proposed[static_cast<std::size_t>(c)];
        // Counted from 1 for the user and for the object names: column 0 gets "ImportTake1".
        const QString n = QString::number(c + 1);
        grid->addWidget(new QLabel(n + QStringLiteral(". ") + headers[c], columnsBox_), c + 1, 0);
        auto* take = named(new QCheckBox(columnsBox_), QStringLiteral("ImportTake") + n);
        take->setChecked(choice.Take);
        // The proposed title is in Windows-1251, unlike the headings above, which are read as
        // UTF-8; plan() converts it back.
        auto* title = named(new QLineEdit(fromCp1251(choice.Title), columnsBox_), QStringLiteral("ImportTitle") + n);
        // Windows-1251 uses one byte per character, so a limit in characters is also the limit in
        // bytes.
        title->setMaxLength(qtb::TitleWidth);
        auto* size = named(new QSpinBox(columnsBox_), QStringLiteral("ImportSize") + n);
        // The range must come before the value: a spin box starts with a maximum of 99 and would
        // cut a proposed length of 120 down to that.
        size->setRange(1, static_cast<int>(qtb::ScratchSize));
        size->setValue(choice.Size);
        // Each column's controls are said with its number and heading.
        const QString column = QStringLiteral(" колонки ") + n + QStringLiteral(" (") + headers[c] + QLatin1Char(')');
        take->setAccessibleName(QStringLiteral("Брать") + column);
        title->setAccessibleName(QStringLiteral("Заголовок") + column);
        size->setAccessibleName(QStringLiteral("Длина") + column);
        grid->addWidget(take, c + 1, 1);
        grid->addWidget(title, c + 1, 2);
        grid->addWidget(size, c + 1, 3);
        grid->addWidget(new QLabel(QString::number(source_.Columns[static_cast<std::size_t>(c)].Longest), columnsBox_),
                        c + 1, 4);
        // Index i in all three lists means source column i, which plan() relies on, so they must
        // grow together.
        take_.push_back(take);
        titles_.push_back(title);
        sizes_.push_back(size);
    }
    auto* margin = named(new QLabel(QStringLiteral("Длины предложены с запасом: самое длинное значение и ещё четверть, "
                                                   "не меньше %1 знаков.")
                                        .arg(CsvImport::MinimumMargin),
                                    columnsBox_),
                         QStringLiteral("ImportSizeNote"));
    margin->setWordWrap(true);
    grid->addWidget(margin, columns + 1, 0, 1, captions.size());
    // The empty last row soaks up spare height, which keeps the control rows together at the top
    // of the scroll area.
    grid->setRowStretch(columns + 2, 1);
    // Only the last suffix is dropped: "sales.2020.csv" proposes "sales.2020.qtb".
    name_->setText(QFileInfo(csvPath).completeBaseName() + QStringLiteral(".qtb"));
    return true;
}

// Produces one choice per source column in source order, including columns not taken, since a
// choice carries no column number. Titles are checked even where "Брать" is off. After false,
// `out` holds only the columns before the refused one and must not be used.
bool ImportDialog::plan(CsvImport::Plan& out)
{
    out.clear();
    for (std::size_t i = 0; i < take_.size(); ++i) {
        CsvImport::Choice choice;
        choice.Take = take_[i]->isChecked();
        choice.Size = sizes_[i]->value();
        const QString title = titles_[i]->text();
        if (!toCp1251(title, choice.Title)) {
            // Numbered from 1, to match the row label the user sees.
            MessageBox::information(this, QString::fromStdString(CsvImport::unencodableTitleRefusal(
                                              i + 1, firstUnencodable(title).toStdString())));
            titles_[i]->setFocus();
            return false;
        }
        out.push_back(std::move(choice));
    }
    return true;
}

// Each failed check shows its message and returns with the dialog still open, so the user's
// choices survive for another try. Nothing is written until all the checks have passed.
void ImportDialog::onImport()
{
    CsvImport::Plan chosen;
    if (!plan(chosen))
        return;
    QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        MessageBox::information(this, QString::fromUtf8(CsvImport::NoTableName));
        return;
    }
    // "a" becomes "a.qtb" and "a.csv" becomes "a.csv.qtb", while "a.QTB" is kept. This comes
    // before the checks below, so they judge the final name.
    if (QFileInfo(name).suffix().compare(QStringLiteral("qtb"), Qt::CaseInsensitive) != 0)
        name += QStringLiteral(".qtb");
    if (const std::string refused = NewTable::nameRefusal(QFile::encodeName(name).toStdString()); !refused.empty()) {
        MessageBox::information(this, QString::fromUtf8(refused));
        return;
    }
    // Resolved against the folder given to load(), not against the current folder.
    const QString target = QDir(folder_).filePath(name);
    if (QFileInfo::exists(target)) {
        MessageBox::information(this, QString::fromStdString(CsvImport::existingTableRefusal(name.toStdString())));
        return;
    }
    // Judges the whole plan against the source data, which single controls cannot do.
    if (const std::string refused = CsvImport::refusal(source_, chosen); !refused.empty()) {
        MessageBox::information(this, QString::fromUtf8(refused));
        return;
    }
    long long records = 0;
    Progress progress(this, QStringLiteral("Запись ") + name);
    // On false the dialog stays open and written_ keeps its old value.
    if (!CsvImport::write(source_, chosen, QFile::encodeName(target).toStdString(), records, progress.callback()))
        return;
    // Set before accept(), because the caller reads tableName() once the dialog is accepted. It is
    // the name with its suffix but without the folder, as the main window's file list shows it.
    written_ = name;
    accept();
}

} // namespace morvane
