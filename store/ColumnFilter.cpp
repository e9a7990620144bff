/*
 * Turns a filter entry into a kind with its bounds or a compiled regular expression, and tests
 * column values against it. parse trims the entry and tries the forms in a fixed order: regular
 * expression, leading operator, range, plain text. A malformed entry ends as a filter that keeps
 * everything and carries a message. keeps trims the value the same way and reads what parse
 * stored, while the ICU matcher and the buffers live in the caller's Scratch, one per thread.
 * Before a regular expression runs, a cheap search for a run of characters required by it rules
 * values out.
 */
#include "ColumnFilter.h"

#include "Number.h"
#include "TextOrder.h"
#include "TextCodec.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <array>
#include <cctype>
#include <cstring>

#include <vector>
#include <unicode/unistr.h>

namespace morvane {

namespace {

std::string_view trimmed(std::string_view text)
{
    // The cast matters: where char is signed, Cyrillic bytes of 0x80 and up would be negative and
    // be cut off as blanks.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

// Lower case, and «ё» as «е» (Windows-1251 0xB8 and 0xE5), for «contains».
void foldInto(std::string_view text, std::string& out)
{
    // One byte folds to one byte, so the length stays the same. The resize may move the buffer, so
    // the text must not point into it.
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
    // Lowered first, so that the single test for 0xB8 catches both «Ё» and «ё».
    const unsigned char l = TextOrder::lower(c);
    return l == 0xB8 ? 0xE5 : l;
}

namespace {

// Each Windows-1251 byte's character under ICU's case folding, as a
// case-insensitive match compares characters.
const std::array<UChar32, 256>& foldedCharacters()
{
    // Built once, on the first call; the language makes other threads wait until the
    // initialisation is done.
    static const std::array<UChar32, 256> table = [] {
        std::array<UChar32, 256> t{};
        const auto& units = unicodeOfBytes();
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = u_foldCase(static_cast<UChar32>(units[static_cast<std::size_t>(b)]), U_FOLD_CASE_DEFAULT);
        return t;
    }();
    return table;
}

// The longest run of characters, folded, that every match of the regular
// expression `p` holds one after another; empty when there is none or the
// expression takes a form this plain look does not follow (alternatives,
// groups, escapes that stand for other characters, nested sets). A value
// without the run cannot match, so most values are told apart without the
// matcher.
std::vector<UChar32> requiredRun(std::string_view p)
{
    // Runs are kept in folded characters, so that the pattern and a value compare alike whatever
    // their case. Wherever the parser is unsure it must return an empty run or a shorter one: too
    // long a run would reject values that do match.
    const auto& fold = foldedCharacters();
    std::vector<UChar32> best;
    std::vector<UChar32> run;
    const auto endRun = [&] {
        // The comparison is strict, so of two runs of equal length the earlier one stays: «ab.cd»
        // gives «ab».
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    const std::size_t n = p.size();
    // Past a quantifier at `i`, if one stands there; whether the atom before
    // it may be left out (?, *, {0,...}: taken as such whatever its counts).
    const auto quantifier = [&](std::size_t& i, bool& optional, bool& repeated) {
        optional = false;
        repeated = false;
        // Returns true when the parser can go on, quantifier or not, and false when it must give
        // up; whether one was found shows in the two flags and in the moved index.
        if (i >= n)
            return true;
        const char q = p[i];
        if (q == '?' || q == '*') {
            optional = true;
            ++i;
        } else if (q == '+') {
            repeated = true;
            ++i;
        } else if (q == '{') {
            const std::size_t close = p.find('}', i);
            if (close == std::string_view::npos)
                return false;
            // The counts are not read, so even «a{2}» adds nothing to the run. That loses some
            // speed but never a match.
            optional = true;
            i = close + 1;
        } else {
            return true;
        }
        if (i < n && (p[i] == '?' || p[i] == '+'))
            ++i; // lazy or possessive
        // A further quantifier right after this one is a form not followed here.
        return !(i < n && (p[i] == '?' || p[i] == '*' || p[i] == '+' || p[i] == '{'));
    };
    for (std::size_t i = 0; i < n;) {
        const char c = p[i];
        int literal = -1; // the byte the atom matches, or -1 for a class of characters
        // With «a|b» neither side is in every match, so no run can be promised. A quantifier met
        // here has no atom before it that this loop has taken, as after «^».
        if (c == '|' || c == '(' || c == ')' || c == '?' || c == '*' || c == '+' || c == '{' || c == '}' || c == ']')
            return {};
        if (c == '\\') {
            if (i + 1 >= n)
                return {};
            const char e = p[i + 1];
            // An escaped letter, digit or byte above 0x7F may mean something other than itself.
            // The listed ones are classes or positions and merely break the run; the rest end the
            // search.
            if (std::isalnum(static_cast<unsigned char>(e)) || static_cast<unsigned char>(e) >= 0x80) {
                if (!std::strchr("dDwWsSbBAzZG", e))
                    return {};
            } else {
                // Escaped punctuation stands for itself, so «\.» adds a dot to the run.
                literal = static_cast<unsigned char>(e);
            }
            i += 2;
        } else if (c == '[') {
            // A set: up to its closing bracket (one at its start is a member).
            std::size_t j = i + 1;
            if (j < n && p[j] == '^')
                ++j;
            if (j < n && p[j] == ']')
                ++j;
            for (; j < n && p[j] != ']'; ++j) {
                if (p[j] == '[')
                    return {};
                // Skips the escaped character too, so that «\]» does not close the set.
                if (p[j] == '\\')
                    ++j;
            }
            if (j >= n)
                return {};
            i = j + 1;
        } else if (c == '^' || c == '$') {
            endRun();
            ++i;
            continue;
        } else if (c == '.') {
            ++i;
        } else {
            literal = static_cast<unsigned char>(c);
            ++i;
        }
        bool optional = false;
        bool repeated = false;
        if (!quantifier(i, optional, repeated))
            return {};
        // A class may match different characters and an optional atom may be absent, so neighbours
        // on either side need not touch: «abc?de» yields «ab» and «de», never «abde».
        if (literal < 0 || optional) {
            endRun();
            continue;
        }
        run.push_back(fold[static_cast<std::size_t>(literal)]);
        // A repeated character is held at least once; what came before ends
        // at its first, what follows starts at its last.
        if (repeated) {
            // For «ab+c» the run «ab» ends here and a new one starts with «b», giving «bc». «abc»
            // as a whole is not required, since «abbc» matches too.
            endRun();
            run.push_back(fold[static_cast<std::size_t>(literal)]);
        }
    }
    endRun();
    return best;
}

// Whether `value` holds `run` (folded characters) one after another.
bool holdsRun(std::string_view value, const std::vector<UChar32>& run)
{
    const auto& fold = foldedCharacters();
    if (run.size() > value.size())
        return false;
    // Adding on the left avoids a subtraction of unsigned sizes that could wrap. One byte is one
    // character, so sizes compare directly.
    for (std::size_t start = 0; start + run.size() <= value.size(); ++start) {
        std::size_t k = 0;
        while (k < run.size() && fold[static_cast<unsigned char>(value[start + k])] == run[k])
            ++k;
        if (k == run.size())
            return true;
    }
    return false;
}

} // namespace

struct ColumnFilter::Pattern {
    std::unique_ptr<icu::RegexPattern> compiled;
    // What every match holds in a row, folded; empty: not known.
    std::vector<UChar32> required;
};

struct ColumnFilter::Scratch::State {
    const Pattern* pattern = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher;
    icu::UnicodeString text;
    std::vector<UChar> units; // the value's characters, which `text` aliases
    std::string lowered;
};

ColumnFilter::Scratch::Scratch() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares the type.
ColumnFilter::Scratch::~Scratch() = default;

ColumnFilter::ColumnFilter() = default;
// A copy shares the compiled expression through the shared_ptr instead of compiling it again; it
// is const once parsed.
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
    // Sets the kind back to All. Bounds already filled in may stay behind, but nothing reads them
    // under that kind.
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
    // The size test keeps a lone «/» from serving as both slashes; it goes on to be a plain text
    // search.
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
        // Run after ICU has accepted the expression, so the simple parser meets valid syntax. It
        // takes the raw bytes, not the converted text.
        pattern->required = requiredRun(e.substr(1, e.size() - 2));
        f.kind_ = Kind::Pattern;
        f.pattern_ = std::move(pattern);
        return f;
    }
    struct Operator {
        std::string_view sign;
        Kind kind;
    };
    // Two-character signs come first: otherwise «<>5» would be taken as «<» with the bound «>5».
    static constexpr Operator Operators[] = {{"<>", Kind::NotEqual}, {">=", Kind::GreaterEqual}, {"<=", Kind::LessEqual},
                                             {"=", Kind::Equal},     {">", Kind::Greater},       {"<", Kind::Less}};
    for (const Operator& op : Operators) {
        if (!e.starts_with(op.sign))
            continue;
        const std::string_view rest = trimmed(e.substr(op.sign.size()));
        if (rest.empty()) {
            // A bare «=» or «<>» asks about emptiness; a bare ordering sign has nothing to compare
            // with and is refused.
            if (op.kind == Kind::Equal || op.kind == Kind::NotEqual) {
                f.kind_ = op.kind == Kind::Equal ? Kind::Empty : Kind::NotEmpty;
                return f;
            }
            return fail("После «" + std::string(op.sign) + "» нужно число или текст, с которым сравнивать");
        }
        f.kind_ = op.kind;
        f.a_ = bound(rest);
        // Equality compares lowered bytes, so the bound is lowered once here. The number is not
        // used for it: «=5» does not keep «5.0».
        if (op.kind == Kind::Equal || op.kind == Kind::NotEqual)
            f.a_.text = TextOrder::lowered(f.a_.text);
        return f;
    }
    if (const std::size_t dots = e.find(".."); dots != std::string_view::npos) {
        const std::string_view from = trimmed(e.substr(0, dots));
        const std::string_view to = trimmed(e.substr(dots + 2));
        // Two dots anywhere make the entry a range, so «abc..» is refused rather than searched for
        // as text.
        if (from.empty() || to.empty() || to.find("..") != std::string_view::npos)
            return fail("Диапазон пишется двумя концами через две точки: «10..20» или «А..Г»");
        f.a_ = bound(from);
        f.b_ = bound(to);
        const bool numbers = f.a_.number && f.b_.number;
        // Numbers are compared only when both ends are numbers: «20..10» is refused, while «5..5»
        // is a valid range of one value.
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
    // A numeric bound never falls back to text: for «>10» the value «abc» returns false, meaning
    // not comparable, and leaves the order unset.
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
        // True when equality and the wanted outcome agree. An empty value passes «<>text», as the
        // bound is never empty here.
        return (s.lowered == a_.text) == (kind_ == Kind::Equal);
    }
    case Kind::Pattern: {
        if (!pattern_->required.empty() && !holdsRun(value, pattern_->required))
            return false;
        if (s.pattern != pattern_.get()) {
            UErrorCode status = U_ZERO_ERROR;
            s.matcher.reset(pattern_->compiled->matcher(status));
            if (U_FAILURE(status) || !s.matcher)
                return false;
            // A search that runs over the limit ends with a failure status, which the last line of
            // this case turns into not found.
            s.matcher->setTimeLimit(PatternTimeLimit, status);
            s.pattern = pattern_.get();
        }
        // The value's characters in a buffer kept from value to value, which
        // the text the matcher reads aliases (no copy, no allocation).
        const auto& units = unicodeOfBytes();
        // The extra unit keeps data() pointing at real storage for an empty value.
        s.units.resize(value.size() + 1);
        for (std::size_t i = 0; i < value.size(); ++i)
            s.units[i] = static_cast<UChar>(units[static_cast<unsigned char>(value[i])]);
        // Set again for each value, because the resize may have moved the buffer. The matcher goes
        // on reading this text, so both must stay unchanged until the search ends.
        s.text.setTo(false, s.units.data(), static_cast<int32_t>(value.size()));
        UErrorCode status = U_ZERO_ERROR;
        s.matcher->reset(s.text);
        // Looks for a match anywhere in the value; only anchors in the expression tie it to the
        // ends.
        const bool found = s.matcher->find(0, status);
        return U_SUCCESS(status) && found;
    }
    default:
        break;
    }
    // What remains are the orderings and the range, which an empty value never passes, even where
    // it would sort before a text bound.
    if (value.empty())
        return false;
    int order = 0;
    if (kind_ == Kind::Range) {
        // Repeats the rule parse used to check the ends. With «10..20» the value «20» passes, «21»
        // and «abc» do not; if one end is not a number, both are compared as text.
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
