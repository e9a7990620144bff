/*
 * Rules out records that cannot hold the filter text by looking only at their stored bytes, with
 * bit masks. The constructor turns the text into byte classes, splits it into its even and odd
 * halves and marks where each half may start in each field. For each record, candidates finds
 * where the halves really stand and intersects that with the allowed starts. The filter is not
 * changed after construction; what varies by record lives in the caller's Scratch, so each thread
 * needs its own.
 */
#include "StoredFilter.h"

#include "TextOrder.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

using TextOrder::lower;

StoredFilter::StoredFilter(std::string_view lowerNeedle, std::vector<std::pair<std::size_t, std::size_t>> fields,
                           std::pair<std::size_t, std::size_t> number, std::size_t length, Fold fold)
    : length_(length), words_((length + 63) / 64 + 1), fields_(fields.size())
{
    if (!fold)
        fold = lower;
    int classOf[256];
    std::fill(classOf, classOf + 256, -1);
    for (const char ch : lowerNeedle) {
        const auto c = static_cast<unsigned char>(ch);
        if (classOf[c] >= 0)
            continue;
        // The bytes a value's character is compared as `c` from: its cases,
        // and for a blank the no-break space a value reads as one.
        Class k;
        // Tries every byte value through the fold, so a class holds whatever compares equal to the
        // character: with a lower-case fold, both cases of a letter.
        for (int x = 0; x < 256; ++x)
            if (fold(static_cast<unsigned char>(x)) == c || (c == ' ' && x == 0xA0)) {
                // A fifth byte does not fit the class. An incomplete class could reject a record
                // that does hold the text, so the whole filter gives up ruling out instead.
                if (k.count == static_cast<int>(sizeof k.bytes)) {
                    passAll_ = true;
                    break;
                }
                k.bytes[k.count++] = static_cast<unsigned char>(x);
            }
        classOf[c] = static_cast<int>(classes_.size());
        classes_.push_back(k);
    }
    for (std::size_t j = 0; j < lowerNeedle.size(); ++j) {
        const int k = classOf[static_cast<unsigned char>(lowerNeedle[j])];
        all_.push_back(k);
        (j % 2 == 0 ? even_ : odd_).push_back(k);
    }
    // Slots 2i and 2i + 1 belong to the even and odd halves in field i, and slot 2 * fields_ to
    // the record number; each slot is words_ long.
    starts_.assign((fields_ + 1) * 2 * words_, 0);
    const auto allow = [&](std::size_t slot, std::size_t from, std::size_t to) {
        for (std::size_t b = from; b < std::min(to, length); ++b)
            starts_[slot * words_ + b / 64] |= std::uint64_t(1) << (b % 64);
    };
    const std::size_t m = lowerNeedle.size();
    for (std::size_t i = 0; i < fields_; ++i) {
        const auto [at, width] = fields[i];
        if (m > 0 && m <= width) {
            // The last start leaves room for the whole half: a text of 5 in a field at 10, 8 wide,
            // has halves of 3 and 2, which may start at 10..15 and 10..16. Both may start anywhere
            // in the field, since a text beginning at an odd place of the value swaps the halves'
            // sides.
            allow(2 * i, at, at + width - even_.size() + 1);
            allow(2 * i + 1, at, at + width - odd_.size() + 1);
        }
    }
    hasNumber_ = m > 0 && m <= number.second;
    // The number is not transposed, so the undivided text is what has to fit here.
    if (hasNumber_)
        allow(2 * fields_, number.first, number.first + number.second - m + 1);
}

std::uint32_t StoredFilter::candidates(std::string_view raw, Scratch& scratch) const
{
    // Sets a bit for every field and for the number: with 8 fields this is 511, nine bits.
    if (all_.empty() || passAll_)
        return (std::uint32_t(2) << fields_) - 1;
    const std::size_t W = words_;
    const std::size_t K = classes_.size();
    constexpr std::size_t Line = 64 / sizeof(std::uint64_t); // a cache line's words
    const std::size_t madeWords = (K + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    // Layout: a spare line, K class masks, three chain results, the made flags, a spare line. The
    // buffer only grows, so one Scratch may serve filters of different sizes.
    if (scratch.words.size() < (K + 3) * W + madeWords + 2 * Line)
        scratch.words.resize((K + 3) * W + madeWords + 2 * Line);
    std::uint64_t* const masks = scratch.words.data() + Line;
    char* const made = reinterpret_cast<char*>(masks + (K + 3) * W);
    // The masks still hold the previous record's bits; clearing the flags is what makes maskOf
    // build them again.
    std::fill(made, made + K, 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    // A record shorter than expected is read only to its own end; the places past it match
    // nothing.
    const std::size_t length = std::min(length_, raw.size());
    // Bit b of mask k: record byte b is one of class k's bytes. Made when a
    // chain first asks for it: most records fail on the first few.
    const auto maskOf = [&](std::size_t k) -> const std::uint64_t* {
        std::uint64_t* const mask = masks + k * W;
        if (made[k])
            return mask;
        made[k] = 1;
        std::fill(mask, mask + W, 0);
        const Class& c = classes_[k];
#if defined(__SSE2__)
        // The last block is read from length - 16, which needs at least 16 bytes, and pattern[0]
        // needs a class that is not empty. Other cases take the plain loop below.
        if (length >= 16 && c.count > 0) {
            __m128i pattern[4];
            for (int i = 0; i < c.count; ++i)
                pattern[i] = _mm_set1_epi8(static_cast<char>(c.bytes[i]));
            for (std::size_t w = 0; w * 64 < length; ++w) {
                std::uint64_t word = 0;
                for (std::size_t b = w * 64; b < std::min(length, w * 64 + 64); b += 16) {
                    // The last 16 bytes are read where they end, over bytes read already.
                    const std::size_t from = std::min(b, length - 16);
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
                    __m128i eq = _mm_cmpeq_epi8(v, pattern[0]);
                    for (int i = 1; i < c.count; ++i)
                        eq = _mm_or_si128(eq, _mm_cmpeq_epi8(v, pattern[i]));
                    // Shifting right drops the bytes that were read before. With length 100 the
                    // block at 96 is read from 84: 12 bits go, and the 4 left land at bit 32 of
                    // word 1.
                    word |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(eq)) >> (b - from)) << (b % 64);
                }
                mask[w] = word;
            }
            return mask;
        }
#endif
        for (std::size_t b = 0; b < length; ++b)
            for (int i = 0; i < c.count; ++i)
                if (bytes[b] == c.bytes[i])
                    mask[b / 64] |= std::uint64_t(1) << (b % 64);
        return mask;
    };
    // Bit q of a chain: its classes stand at q, q + 1, ...; taken from its
    // end, which tells texts with a common start apart soonest.
    const auto follow = [&](const std::vector<int>& chain, std::uint64_t* out) {
        std::fill(out, out + W, ~std::uint64_t(0));
        for (std::size_t j = chain.size(); j-- > 0;) {
            const std::uint64_t* m = maskOf(static_cast<std::size_t>(chain[j]));
            const std::size_t skip = j / 64;
            const unsigned shift = j % 64;
            bool any = false;
            for (std::size_t w = 0; w < W; ++w) {
                // Moves the mask down by j places, so that bit q tells of byte q + j. For j = 70
                // that is one word and 6 bits, the upper bits coming from the next word.
                const std::uint64_t low = w + skip < W ? m[w + skip] >> shift : 0;
                // A shift of 0 is kept out because shifting a 64-bit word by 64 is undefined.
                const std::uint64_t high = shift && w + skip + 1 < W ? m[w + skip + 1] << (64 - shift) : 0;
                out[w] &= low | high;
                any |= out[w] != 0;
            }
            // No start is left, so the remaining classes need no masks.
            if (!any)
                return false;
        }
        return true;
    };
    const auto meets = [W](const std::uint64_t* a, const std::uint64_t* b) {
        for (std::size_t w = 0; w < W; ++w)
            if (a[w] & b[w])
                return true;
        return false;
    };
    std::uint64_t* const even = masks + K * W;
    std::uint64_t* const odd = even + W;
    std::uint64_t* const all = odd + W;
    std::uint32_t result = 0;
    // A text of one character has no odd half, and an empty chain would match everywhere, so it is
    // left out of the test. The halves are not checked against each other's position: a set bit
    // means only that the field may hold the text.
    if (follow(even_, even) && (odd_.empty() || follow(odd_, odd)))
        for (std::size_t i = 0; i < fields_; ++i)
            if (meets(even, &starts_[2 * i * W]) && (odd_.empty() || meets(odd, &starts_[(2 * i + 1) * W])))
                result |= std::uint32_t(1) << i;
    const std::uint64_t* numberStarts = &starts_[2 * fields_ * W];
    // The whole text is followed as one chain, reusing the masks the halves have already made.
    if (hasNumber_ && follow(all_, all) && meets(all, numberStarts))
        result |= std::uint32_t(1) << fields_;
    return result;
}

} // namespace morvane
