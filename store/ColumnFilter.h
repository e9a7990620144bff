#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// One entry of a column's filter box and the values it keeps. Entries and
// values are Windows-1251 bytes; values are compared trimmed.
//   text      the value holds the text, case aside, «ё» as «е»;
//   =text     the value is the text, case aside;  <>text  it is not;
//   =  / <>   the value is empty / not empty;
//   >x >=x <x <=x   compared with x: as numbers (the one number rule of
//             readNumber) when x is a number, and then only values that are
//             numbers pass; otherwise in the Russian alphabetical order;
//   a..b      from a to b, both ends included, as numbers when both ends are;
//   /re/      a regular expression found in the value (ICU's, case aside).
// Empty values pass only «=» and «<>text».
class ColumnFilter {
public:
    enum class Kind { All, Contains, Equal, NotEqual, Empty, NotEmpty, Less, LessEqual, Greater, GreaterEqual, Range, Pattern };

    // An empty entry keeps every value. A malformed one keeps every value
    // too and tells why in error().
    static ColumnFilter parse(std::string_view entry);

    ColumnFilter();
    ColumnFilter(const ColumnFilter& other);
    ColumnFilter& operator=(const ColumnFilter& other);
    ColumnFilter(ColumnFilter&&) noexcept;
    ColumnFilter& operator=(ColumnFilter&&) noexcept;
    ~ColumnFilter();

    Kind kind() const { return kind_; }
    // Whether it keeps some values and not others (a valid, non-empty entry).
    bool narrows() const { return kind_ != Kind::All; }
    // Why the entry cannot be taken (UTF-8, Russian), or empty.
    const std::string& error() const { return error_; }

    // What one thread reuses from value to value (a regular expression's
    // matcher, which threads do not share).
    class Scratch {
    public:
        Scratch();
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;

    private:
        friend class ColumnFilter;
        struct State;
        std::unique_ptr<State> state_;
    };
    bool keeps(std::string_view value, Scratch& scratch) const;

    // For «contains», the text a value must hold once folded (foldedByte
    // on each byte); empty for the other kinds.
    std::string_view containedText() const { return kind_ == Kind::Contains ? std::string_view(a_.text) : std::string_view(); }
    // A byte as «contains» compares it: lower case, «ё» as «е».
    static unsigned char foldedByte(unsigned char c);

private:
    struct Pattern;
    // A bound of a comparison: its text (trimmed; lower case for equality and
    // contains) and its number, when it is one.
    struct Bound {
        std::string text;
        std::optional<double> number;
    };
    bool compares(std::string_view value, const Bound& bound, int& order) const;

    Kind kind_ = Kind::All;
    Bound a_, b_;
    std::string error_;
    std::shared_ptr<const Pattern> pattern_;
};

} // namespace morvane
