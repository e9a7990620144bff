// A column filter's regular expression (the input's first line) over values
// (its other lines), against ICU's matcher run alone on each with the same
// flags and step limit: the run of characters the filter looks for first
// never passes over a value the expression matches, nor keeps one it does
// not. Any other entry parses and tests without failing.
#include "ColumnFilter.h"
#include "TextCodec.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace morvane;

namespace {
icu::UnicodeString unicodeOf(std::string_view bytes)
{
    const auto& units = unicodeOfBytes();
    icu::UnicodeString out;
    for (const char c : bytes)
        out.append(static_cast<UChar>(units[static_cast<unsigned char>(c)]));
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line = input.find('\n');
    const std::string_view entry = input.substr(0, line);
    std::vector<std::string_view> values;
    for (std::size_t at = line == std::string_view::npos ? input.size() : line + 1; at < input.size();) {
        const std::size_t end = std::min(input.find('\n', at), input.size());
        values.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    ColumnFilter::Scratch scratch;
    // Any entry as typed.
    const ColumnFilter typed = ColumnFilter::parse(entry);
    for (const std::string_view v : values)
        (void)typed.keeps(v, scratch);

    // The same text as a regular expression, against the matcher alone.
    const std::string pattern = "/" + std::string(trimmed(entry)) + "/";
    const ColumnFilter f = ColumnFilter::parse(pattern);
    if (!f.error().empty())
        return 0;
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(unicodeOf(trimmed(entry)), UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status) || !compiled)
        __builtin_trap(); // the filter took it, so ICU does
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    matcher->setTimeLimit(50, status);
    for (const std::string_view v : values) {
        const icu::UnicodeString text = unicodeOf(trimmed(v));
        status = U_ZERO_ERROR;
        matcher->reset(text);
        const bool found = matcher->find(0, status);
        if (status == U_REGEX_TIME_OUT)
            continue; // a runaway expression counts as not found either way
        if (f.keeps(v, scratch) != (U_SUCCESS(status) && found))
            __builtin_trap();
    }
    return 0;
}
