// The column filter boxes under a grid's titles.
#include "ColumnFilters.h"

#include "ColumnFilter.h"
#include "Cp1251.h"
#include "FormSupport.h"
#include "StringGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

namespace morvane {

namespace {

const char* const Hint = "Фильтр столбца: текст, =текст, <>текст, >число, <=число, от..до, = (пусто), <> (не пусто), /выражение/";
} // namespace

// No boxes exist yet: sync() creates them. The connections here only keep them in place when
// columns are resized, added or scrolled, and titles are aligned to the top to leave the lower
// part of the header free.
ColumnFilterRow::ColumnFilterRow(StringGrid* grid, int number, QWidget* before)
    : QObject(grid), grid_(grid), number_(number), before_(before)
{
    QHeaderView* header = grid->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(header, &QHeaderView::sectionResized, this, [this] { place(); });
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { place(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { place(); });
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    header->installEventFilter(this);
}

// Returns null for a column out of range, and also for a box that has since been destroyed.
QLineEdit* ColumnFilterRow::box(int column) const
{
    return column >= 0 && static_cast<std::size_t>(column) < boxes_.size() ? boxes_[static_cast<std::size_t>(column)].data()
                                                                           : nullptr;
}

std::vector<std::string> ColumnFilterRow::entries() const
{
    std::vector<std::string> out;
    for (const auto& b : boxes_)
        out.push_back(b ? searchBytes(b->text()) : std::string());
    // Trailing empty entries are dropped while inner ones keep their position: boxes "", ">5", ""
    // give {"", ">5"}, and a row of empty boxes gives an empty list.
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

void ColumnFilterRow::sync(const std::vector<std::string>& shown, bool takeShown)
{
    const int columns = grid_->model() ? grid_->model()->columnCount() : 0;
    QHeaderView* header = grid_->horizontalHeader();
    // Noted before the loop below, after which the sizes match and the growth could no longer be
    // seen.
    const bool added = boxes_.size() < static_cast<std::size_t>(columns);
    while (boxes_.size() < static_cast<std::size_t>(columns)) {
        const int k = static_cast<int>(boxes_.size());
        auto* b = named(new QLineEdit(header), QStringLiteral("ColumnFilter%1_%2").arg(number_).arg(k));
        b->setPlaceholderText(QStringLiteral("фильтр"));
        b->setFrame(true);
        b->installEventFilter(this);
        // textEdited comes only from the user's typing, not from setText(), so entries filled in
        // by sync() do not report themselves as edits.
        connect(b, &QLineEdit::textEdited, this, [this, b] {
            mark(b);
            emit edited();
        });
        // The header is the box's parent and may destroy it first; the guarded pointer then turns
        // null instead of dangling.
        boxes_.emplace_back(b);
    }
    while (boxes_.size() > static_cast<std::size_t>(columns)) {
        delete boxes_.back().data();
        boxes_.pop_back();
    }
    for (int k = 0; k < columns; ++k) {
        QLineEdit* b = boxes_[static_cast<std::size_t>(k)];
        const QString title = grid_->model()->headerData(k, Qt::Horizontal).toString();
        b->setAccessibleName(QStringLiteral("Фильтр столбца «%1»").arg(title));
        if (takeShown) {
            const QString text = static_cast<std::size_t>(k) < shown.size() ? fromCp1251(shown[static_cast<std::size_t>(k)]) : QString();
            // The text is set only when its search bytes differ, since setText() would move the
            // cursor of a box being typed in.
            if (searchBytes(b->text()) != searchBytes(text))
                b->setText(text);
        }
        mark(b);
    }
    // Tab order is chained pairwise from before_ through the boxes, and rebuilt only when boxes
    // were added.
    if (added && before_) {
        QWidget* previous = before_;
        for (const auto& b : boxes_) {
            QWidget::setTabOrder(previous, b);
            previous = b;
        }
    }
    // The titles take their own height, the boxes one line edit's more.
    const int boxHeight = boxes_.empty() ? 0 : boxes_.front()->sizeHint().height();
    // The minimum is rebuilt from zero on every call, so box heights do not add up: titles of 24
    // and a box of 22 give 46 each time.
    header->setMinimumHeight(0);
    const int titleHeight = header->sizeHint().height();
    header->setMinimumHeight(titleHeight + boxHeight);
    place();
}

void ColumnFilterRow::mark(QLineEdit* b)
{
    const ColumnFilter f = ColumnFilter::parse(searchBytes(b->text()));
    const bool bad = !f.error().empty();
    // An unchanged verdict needs no new palette. The empty tooltip singles out a box never marked
    // before, whose missing property also reads as false and which would otherwise get no hint.
    if (b->property("malformed").toBool() == bad && !b->toolTip().isEmpty())
        return;
    b->setProperty("malformed", bad);
    b->setToolTip(bad ? QStringLiteral("Фильтр не читается: ") + QString::fromStdString(f.error())
                      : QString::fromUtf8(Hint));
    // White on red reads under a light palette and a dark one alike.
    QPalette p = grid_->palette();
    // The palette starts from the grid's own each time, so a corrected entry loses its red by
    // leaving these colours out.
    if (bad) {
        p.setColor(QPalette::Base, QColor(0xC0, 0x30, 0x30));
        p.setColor(QPalette::Text, Qt::white);
    }
    b->setPalette(p);
}

void ColumnFilterRow::place()
{
    QHeaderView* header = grid_->horizontalHeader();
    const int height = boxes_.empty() ? 0 : boxes_.front()->sizeHint().height();
    for (std::size_t k = 0; k < boxes_.size(); ++k) {
        QLineEdit* b = boxes_[k];
        if (!b)
            continue;
        const int column = static_cast<int>(k);
        const int width = header->sectionSize(column);
        // A hidden or zero-width column has no room for a box, so its box is hidden until a later
        // call finds the column visible.
        if (header->isSectionHidden(column) || width <= 0) {
            b->hide();
            continue;
        }
        // The viewport position already includes horizontal scrolling. Boxes sit on the header's
        // lower edge: with a header of 46 and a box of 22, y is 24.
        b->setGeometry(header->sectionViewportPosition(column), header->height() - height, width, height);
        b->show();
    }
}

bool ColumnFilterRow::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is not consumed: it goes on to the base class below, so the header still handles
    // it.
    if (watched == grid_->horizontalHeader() && event->type() == QEvent::Resize)
        place();
    auto* b = qobject_cast<QLineEdit*>(watched);
    if (b && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Esc empties the box; in an empty one it does nothing (the window stays).
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!b->text().isEmpty()) {
                // clear() does not emit textEdited, so the marking and the signal are done by hand
                // here.
                b->clear();
                mark(b);
                emit edited();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace morvane
