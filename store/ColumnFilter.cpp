#include "ColumnFilter.h"

#include "Number.h"
#include "TextOrder.h"
#include "TextCodec.h"

#include <unicode/regex.h>

#include <vector>
#include <unicode/unistr.h>

namespace morvane {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

// Lower case, and «ё» as «е» (Windows-1251 0xB8 and 0xE5), for «contains».
void foldInto(std::string_view text, std::string& out)
{
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(ColumnFilter::foldedByte(static_cast<unsigned char>(text[i])));
}

std::string folded(std::string_view text)
{
    std::string out;
    foldInto(text, out);
    return out;
}

void unicodeInto(std::string_view text, icu::UnicodeString& out)
{
    const auto& units = unicodeOfBytes();
    out.remove();
    for (const char ch : text)
        out.append(static_cast<UChar>(units[static_cast<unsigned char>(ch)]));
}

std::optional<double> numberOf(std::string_view text)
{
    const std::optional<Number> n = readNumber(text);
    if (!n)
        return std::nullopt;
    return n->Value;
}

// The steps a regular expression may take on one value before it counts as
// not found (about a few milliseconds each in ICU's measure).
constexpr int32_t PatternTimeLimit = 50;

} // namespace

unsigned char ColumnFilter::foldedByte(unsigned char c)
{
    const unsigned char l = TextOrder::lower(c);
    return l == 0xB8 ? 0xE5 : l;
}

struct ColumnFilter::Pattern {
    std::unique_ptr<icu::RegexPattern> compiled;
};

struct ColumnFilter::Scratch::State {
    const Pattern* pattern = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher;
    icu::UnicodeString text;
    std::vector<UChar> units; // the value's characters, which `text` aliases
    std::string lowered;
};

ColumnFilter::Scratch::Scratch() : state_(std::make_unique<State>()) {}
ColumnFilter::Scratch::~Scratch() = default;

ColumnFilter::ColumnFilter() = default;
ColumnFilter::ColumnFilter(const ColumnFilter& other) = default;
ColumnFilter& ColumnFilter::operator=(const ColumnFilter& other) = default;
ColumnFilter::ColumnFilter(ColumnFilter&&) noexcept = default;
ColumnFilter& ColumnFilter::operator=(ColumnFilter&&) noexcept = default;
ColumnFilter::~ColumnFilter() = default;

ColumnFilter ColumnFilter::parse(std::string_view entry)
{
    ColumnFilter f;
    const std::string_view e = trimmed(entry);
    if (e.empty())
        return f;
    const auto fail = [&f](std::string why) {
        f.kind_ = Kind::All;
        f.error_ = std::move(why);
        return f;
    };
    const auto bound = [](std::string_view text) {
        Bound b;
        b.text = std::string(trimmed(text));
        b.number = numberOf(b.text);
        return b;
    };
    if (e.size() >= 2 && e.front() == '/' && e.back() == '/') {
        icu::UnicodeString source;
        unicodeInto(e.substr(1, e.size() - 2), source);
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        auto pattern = std::make_shared<Pattern>();
        pattern->compiled.reset(icu::RegexPattern::compile(source, UREGEX_CASE_INSENSITIVE, where, status));
        if (U_FAILURE(status) || !pattern->compiled)
            return fail("Регулярное выражение не читается (знак " + std::to_string(where.offset + 1) +
                        "): " + u_errorName(status));
        f.kind_ = Kind::Pattern;
        f.pattern_ = std::move(pattern);
        return f;
    }
    struct Operator {
        std::string_view sign;
        Kind kind;
    };
    static constexpr Operator Operators[] = {{"<>", Kind::NotEqual}, {">=", Kind::GreaterEqual}, {"<=", Kind::LessEqual},
                                             {"=", Kind::Equal},     {">", Kind::Greater},       {"<", Kind::Less}};
    for (const Operator& op : Operators) {
        if (!e.starts_with(op.sign))
            continue;
        const std::string_view rest = trimmed(e.substr(op.sign.size()));
        if (rest.empty()) {
            if (op.kind == Kind::Equal || op.kind == Kind::NotEqual) {
                f.kind_ = op.kind == Kind::Equal ? Kind::Empty : Kind::NotEmpty;
                return f;
            }
            return fail("После «" + std::string(op.sign) + "» нужно число или текст, с которым сравнивать");
        }
        f.kind_ = op.kind;
        f.a_ = bound(rest);
        if (op.kind == Kind::Equal || op.kind == Kind::NotEqual)
            f.a_.text = TextOrder::lowered(f.a_.text);
        return f;
    }
    if (const std::size_t dots = e.find(".."); dots != std::string_view::npos) {
        const std::string_view from = trimmed(e.substr(0, dots));
        const std::string_view to = trimmed(e.substr(dots + 2));
        if (from.empty() || to.empty() || to.find("..") != std::string_view::npos)
            return fail("Диапазон пишется двумя концами через две точки: «10..20» или «А..Г»");
        f.a_ = bound(from);
        f.b_ = bound(to);
        const bool numbers = f.a_.number && f.b_.number;
        if (numbers ? *f.a_.number > *f.b_.number : TextOrder::compareText(f.a_.text, f.b_.text) > 0)
            return fail("Начало диапазона больше его конца");
        f.kind_ = Kind::Range;
        return f;
    }
    f.kind_ = Kind::Contains;
    f.a_.text = folded(e);
    return f;
}

bool ColumnFilter::compares(std::string_view value, const Bound& bound, int& order) const
{
    if (bound.number) {
        const std::optional<double> v = numberOf(value);
        if (!v)
            return false;
        order = *v < *bound.number ? -1 : *v > *bound.number ? 1 : 0;
        return true;
    }
    order = TextOrder::compareText(value, bound.text);
    return true;
}

bool ColumnFilter::keeps(std::string_view raw, Scratch& scratch) const
{
    if (kind_ == Kind::All)
        return true;
    const std::string_view value = trimmed(raw);
    Scratch::State& s = *scratch.state_;
    switch (kind_) {
    case Kind::All:
        return true;
    case Kind::Empty:
        return value.empty();
    case Kind::NotEmpty:
        return !value.empty();
    case Kind::Contains:
        foldInto(value, s.lowered);
        return s.lowered.find(a_.text) != std::string::npos;
    case Kind::Equal:
    case Kind::NotEqual: {
        s.lowered = TextOrder::lowered(value);
        return (s.lowered == a_.text) == (kind_ == Kind::Equal);
    }
    case Kind::Pattern: {
        if (s.pattern != pattern_.get()) {
            UErrorCode status = U_ZERO_ERROR;
            s.matcher.reset(pattern_->compiled->matcher(status));
            if (U_FAILURE(status) || !s.matcher)
                return false;
            s.matcher->setTimeLimit(PatternTimeLimit, status);
            s.pattern = pattern_.get();
        }
        // The value's characters in a buffer kept from value to value, which
        // the text the matcher reads aliases (no copy, no allocation).
        const auto& units = unicodeOfBytes();
        s.units.resize(value.size() + 1);
        for (std::size_t i = 0; i < value.size(); ++i)
            s.units[i] = static_cast<UChar>(units[static_cast<unsigned char>(value[i])]);
        s.text.setTo(false, s.units.data(), static_cast<int32_t>(value.size()));
        UErrorCode status = U_ZERO_ERROR;
        s.matcher->reset(s.text);
        const bool found = s.matcher->find(0, status);
        return U_SUCCESS(status) && found;
    }
    default:
        break;
    }
    if (value.empty())
        return false;
    int order = 0;
    if (kind_ == Kind::Range) {
        if (a_.number && b_.number) {
            const std::optional<double> v = numberOf(value);
            return v && *v >= *a_.number && *v <= *b_.number;
        }
        return TextOrder::compareText(value, a_.text) >= 0 && TextOrder::compareText(value, b_.text) <= 0;
    }
    if (!compares(value, a_, order))
        return false;
    switch (kind_) {
    case Kind::Less:
        return order < 0;
    case Kind::LessEqual:
        return order <= 0;
    case Kind::Greater:
        return order > 0;
    case Kind::GreaterEqual:
        return order >= 0;
    default:
        return false;
    }
}

} // namespace morvane
