#pragma once

// The exact engine on one strip picture (63 x 18 pixels), as `railnum recognize`
// reads it: a ten-column window slid across the picture, the digits at the confidence
// peaks above the threshold joined into the text. The engine reads the red channel.
// A result is what `--format json` gives but the file and elapsed_ms: the same for the
// same picture, however it came and however long the reading took.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <railnum/Base.h>
#include <railnum/CheckDigit.h>
#include <railnum/Export.h>
#include <railnum/PixelBuffer.h>

namespace railnum {

// How the digits are told from the scan, as `railnum recognize --decoder` tells them.
enum class Decoder {
    Pick,  // each digit at a confidence peak above the threshold, as the window does
    Best,  // the eight digits whose check digit holds that fit the whole scan best
};

// The thresholds a recognition takes, 1..200, as the tool's --threshold.
RAILNUM_EXPORT extern const int MinThreshold;
RAILNUM_EXPORT extern const int MaxThreshold;

struct RecognizeOptions {
    int threshold = MinThreshold;         // MinThreshold..MaxThreshold: the confidence a peak must exceed
    std::optional<std::string> expected;  // the number the verdict compares the text with: digits 0..9
    Decoder decoder = Decoder::Pick;
};

// One window position and what the peak picking made of it.
struct Position {
    int position = 0;    // the picture column where the window starts
    int confidence = 0;  // per cent by which the nearest template beats the runner-up
    int symbol = -1;     // the nearest template's digit
    bool accepted = false;
};

// What Decoder::Best read. Its texts are eight digits, or empty when there is none.
struct Decoding {
    std::string best;       // the fittest reading whose check digit holds
    std::string runnerUp;   // the fittest of another text whose check digit holds
    std::string unchecked;  // the fittest reading, its check digit holding or not
    // Per cent, to two decimals, by which the runner-up fits worse than best (1000 with
    // no runner-up): how clearly the strip shows best.
    double margin = 0;
    std::vector<int> positions;  // the window position of each digit of best; none without best
};

struct Recognition {
    std::string text;  // the accepted digits, leftmost first; with Decoder::Best, best
    CheckDigit checkDigit = CheckDigit::NotEightDigits;
    std::optional<bool> matchesExpected;  // with RecognizeOptions::expected: the tool's OK (true) or ERROR
    // Every scanned position, leftmost first, with the peak picking's decisions (with
    // Decoder::Best too, beside the decoder's reading).
    std::vector<Position> positions;
    // The window's protocol, one line a digit of text, in UTF-8: "Символ = 6 - Точность,% 75"
    // (the digit and its confidence, shown up to 1000).
    std::vector<std::string> protocol;
    std::optional<Decoding> decoder;  // with Decoder::Best
};

// Results are equal when all their fields are.
namespace detail {
inline auto Fields(const Position& p) { return std::tie(p.position, p.confidence, p.symbol, p.accepted); }
inline auto Fields(const Decoding& d) { return std::tie(d.best, d.runnerUp, d.unchecked, d.margin, d.positions); }
inline auto Fields(const Recognition& r)
{
    return std::tie(r.text, r.checkDigit, r.matchesExpected, r.positions, r.protocol, r.decoder);
}
} // namespace detail
inline bool operator==(const Position& a, const Position& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const Position& a, const Position& b) { return !(a == b); }
inline bool operator==(const Decoding& a, const Decoding& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const Decoding& a, const Decoding& b) { return !(a == b); }
inline bool operator==(const Recognition& a, const Recognition& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const Recognition& a, const Recognition& b) { return !(a == b); }

// Reads a BMP file. Throws Error when it cannot be loaded ("<file>: <the loader's
// message>"), for a threshold outside 1..200, and for an expected number that is not
// one or more digits 0..9.
RAILNUM_EXPORT Recognition Recognize(const Base& base, const std::string& bmpFile,
                                     const RecognizeOptions& options = {});

// Reads pixels in memory: grey as red = green = blue, colour in the order stated. At
// most StripPixelLimits, as the BMP loader takes. Throws Error for a buffer refused
// (PixelBuffer.h) and for options refused as above.
RAILNUM_EXPORT Recognition Recognize(const Base& base, const PixelBuffer& picture,
                                     const RecognizeOptions& options = {});

} // namespace railnum
