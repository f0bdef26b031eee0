#include "reader/CtcNumber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/WagonNumber.h"

namespace {

// How many texts the search keeps after each column; a digit this unlikely in a column
// starts no text there. Texts longer than a number by more than two are not grown:
// they are kept only for the probability they take from the number.
constexpr std::size_t Beam = 32;
constexpr double Unlikely = 1e-4;
constexpr std::size_t Longest = WagonNumberDigits + 2;

// A text of up to Longest digits packed four bits a digit, its length above them: the
// search looks texts up thousands of times a line.
class TDigits {
public:
    TDigits() = default;  // no digits

    std::size_t Size() const { return static_cast<std::size_t>(packed_ >> LengthShift); }
    int Last() const { return static_cast<int>(packed_ & 0xF); }
    std::uint64_t Key() const { return packed_; }

    TDigits With(int digit) const
    {
        const std::uint64_t digits = packed_ & ((std::uint64_t{1} << LengthShift) - 1);
        return TDigits(((Size() + 1) << LengthShift) | (digits << 4) | static_cast<std::uint64_t>(digit));
    }

    std::string Text() const
    {
        std::string text(Size(), '0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[text.size() - 1 - i] = static_cast<char>('0' + ((packed_ >> (4 * i)) & 0xF));
        return text;
    }

private:
    static constexpr int LengthShift = 56;  // 14 digits of four bits below it
    explicit TDigits(std::uint64_t packed) : packed_(packed) {}
    std::uint64_t packed_ = 0;
};
static_assert(Longest * 4 <= 56, "a text fits below its length");
static_assert(Beam * 11 * 4 <= 2048, "the table of a column's texts has room to spare");

struct TText {
    TDigits Digits;
    double EndsBlank = 0;  // the probability of the text with the column's class a blank
    double EndsDigit = 0;  // and with its last digit
    double Total() const { return EndsBlank + EndsDigit; }
};

// The texts grown from one column, each once, found by their digits in a table of
// open addressing: a column grows at most Beam * 11 texts, and the table has room for
// four times that, so that a lookup seldom probes twice.
class TGrown {
public:
    TGrown() : slots_(Slots, Empty) { texts_.reserve(Beam * 11); }

    TText& Entry(TDigits digits)
    {
        std::size_t slot = static_cast<std::size_t>((digits.Key() * 0x9E3779B97F4A7C15ull) >> 53) % Slots;
        while (slots_[slot] != Empty && texts_[slots_[slot]].Digits.Key() != digits.Key())
            slot = (slot + 1) % Slots;
        if (slots_[slot] == Empty) {
            slots_[slot] = static_cast<std::uint32_t>(texts_.size());
            texts_.push_back({digits, 0, 0});
        }
        return texts_[slots_[slot]];
    }

    // The likeliest `count` of them, the likeliest first.
    std::vector<TText> Likeliest(std::size_t count)
    {
        count = std::min(count, texts_.size());
        std::partial_sort(texts_.begin(), texts_.begin() + static_cast<std::ptrdiff_t>(count), texts_.end(),
                          [](const TText& a, const TText& b) { return a.Total() > b.Total(); });
        texts_.resize(count);
        return std::move(texts_);
    }

private:
    static constexpr std::size_t Slots = 2048;
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> slots_;  // index into texts_, or Empty
    std::vector<TText> texts_;
};

std::array<double, CtcClasses> Probabilities(const float* logits, int columns, int column)
{
    std::array<double, CtcClasses> p{};
    double largest = logits[column];
    for (int c = 1; c < CtcClasses; ++c)
        largest = std::max(largest, static_cast<double>(logits[c * columns + column]));
    double sum = 0;
    for (int c = 0; c < CtcClasses; ++c)
        sum += p[static_cast<std::size_t>(c)] = std::exp(logits[c * columns + column] - largest);
    for (double& value : p)
        value /= sum;
    return p;
}

} // namespace

TCtcNumber DecodeCtcNumber(const float* logits, int columns)
{
    for (int i = 0; i < CtcClasses * columns; ++i)
        if (!std::isfinite(logits[i]))
            return {};
    std::vector<TText> beams{{TDigits(), 1, 0}};
    for (int t = 0; t < columns; ++t) {
        const std::array<double, CtcClasses> p = Probabilities(logits, columns, t);
        TGrown grown;
        for (const TText& text : beams) {
            const bool empty = text.Digits.Size() == 0;
            TText& same = grown.Entry(text.Digits);
            same.EndsBlank += text.Total() * p[0];
            if (!empty)
                same.EndsDigit += text.EndsDigit * p[static_cast<std::size_t>(1 + text.Digits.Last())];
            if (text.Digits.Size() >= Longest)
                continue;
            for (int d = 0; d < 10; ++d) {
                const double pd = p[static_cast<std::size_t>(1 + d)];
                if (pd < Unlikely)
                    continue;
                // A digit repeated needs a blank between: without one the columns spell it once.
                const double from = !empty && text.Digits.Last() == d ? text.EndsBlank : text.Total();
                grown.Entry(text.Digits.With(d)).EndsDigit += from * pd;
            }
        }
        beams = grown.Likeliest(Beam);
    }
    double total = 0;
    for (const TText& text : beams)
        total += text.Total();
    const TText* best = nullptr;
    std::string bestText;
    for (const TText& text : beams) {
        if (text.Digits.Size() != WagonNumberDigits || (best != nullptr && text.Total() <= best->Total()))
            continue;
        std::string digits = text.Digits.Text();
        if (HasValidCheckDigit(digits)) {
            best = &text;
            bestText = std::move(digits);
        }
    }
    TCtcNumber number;
    for (int t = 0; t < columns; ++t) {
        int likeliest = 0;
        for (int c = 1; c < CtcClasses; ++c)
            if (logits[c * columns + t] > logits[likeliest * columns + t])
                likeliest = c;
        if (likeliest != 0) {
            number.FirstDigitColumn = number.FirstDigitColumn < 0 ? t : number.FirstDigitColumn;
            number.LastDigitColumn = t;
        }
    }
    if (best != nullptr && total > 0) {
        number.Text = bestText;
        number.Confidence = best->Total() / total;
    }
    return number;
}
