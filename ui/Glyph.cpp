#include "Glyph.h"

#include <QPushButton>

// The program's pictures are in the forms library; a static library needs
// them pulled in by name.
static void initGlyphResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(morvane);
        return true;
    }();
    (void)done;
}

namespace morvane {

namespace {
struct Picture {
    const char* theme; // name in the freedesktop icon naming scheme
    const char* own;   // base name of the program's own picture under :/glyphs
    bool disabledImage; // a second picture for the disabled button
};

// In the order of Glyph.
constexpr Picture Pictures[] = {
    {"document-new", "new", false},       {"document-open", "open", false}, {"edit-delete", "delete", false},
    {"go-previous", "back", false},       {"view-list-details", "showall", true},
    {"edit-find", "find", false},         {"list-add", "add", false},       {"document-edit", "edit", false},
    {"document-save", "save", false},     {"system-run", "run", false},
};
static_assert(std::size(Pictures) == static_cast<std::size_t>(Glyph::Run) + 1);

QIcon ownIcon(const Picture& p)
{
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addFile(QStringLiteral(":/glyphs/%1-%2.png").arg(QLatin1String(p.own)).arg(size), QSize(size, size));
        if (p.disabledImage)
            icon.addFile(QStringLiteral(":/glyphs/%1-disabled-%2.png").arg(QLatin1String(p.own)).arg(size),
                         QSize(size, size), QIcon::Disabled);
    }
    return icon;
}
} // namespace

QIcon glyphIcon(Glyph glyph)
{
    initGlyphResources();
    const Picture& p = Pictures[static_cast<std::size_t>(glyph)];
    return QIcon::fromTheme(QLatin1String(p.theme), ownIcon(p));
}

void setGlyph(QPushButton* button, Glyph glyph)
{
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(16, 16));
}

} // namespace morvane
