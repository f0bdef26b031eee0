#pragma once

// Camera frames of any size, as `railnum read` reads them: the lines of digits found,
// cut into the strips the templates expect and read by the exact engine. A number is
// given only when the reader is sure of it: a wrong number is worse than none. A result
// is what `--format json` gives but the file and elapsed_ms: the same for the same
// frame, however it came and however long the reading took.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <railnum/Base.h>
#include <railnum/CheckDigit.h>
#include <railnum/Export.h>
#include <railnum/PixelBuffer.h>

namespace railnum {

// A line's box in the frame, in pixels, within the frame.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A line of digits found in the frame and read. Its digit height, pitch and slant are
// rounded to two decimals, as `railnum read --format json` gives them.
struct LineRead {
    std::string text;  // the eight digits that fit its strips best, or those the scan picked
    CheckDigit checkDigit = CheckDigit::NotEightDigits;  // of text
    int confidence = 0;  // the text's per-cent margin, as FrameRead's
    int votes = 0;       // strips of the line, cut a little differently, that read text
    Box box;
    double digitHeight = 0;  // pixels
    double pitch = 0;        // pixels from one digit's centre to the next
    double slant = 0;        // horizontal pixels per pixel of height, positive leaning right
    bool lightOnDark = false;  // light paint on a darker body
    int marks = 0;             // digit positions from the first mark to the last
    double score = 0;          // how digit-like the line is; eight steady marks score above 7
};

struct FrameRead {
    // An eight-digit read whose check digit holds, first digit 2 to 9, that fits the
    // line's strips clearly better than any other number.
    bool found = false;
    std::string number;  // the text when found, else empty
    std::string text;    // what the likeliest line read as, found or not; empty when no line was
    CheckDigit checkDigit = CheckDigit::NotEightDigits;  // of text
    int confidence = 0;  // the text's per-cent margin (`railnum read`'s confidence:)
    std::optional<Box> box;  // the likeliest line's; none when no line was found
    // Every line read, in the order the search ranks them; the reading stops at the line
    // whose number is found.
    std::vector<LineRead> candidates;
};

// Results are equal when all their fields are.
namespace detail {
inline auto Fields(const Box& b) { return std::tie(b.x, b.y, b.width, b.height); }
inline auto Fields(const LineRead& l)
{
    return std::tie(l.text, l.checkDigit, l.confidence, l.votes, l.box, l.digitHeight, l.pitch, l.slant,
                    l.lightOnDark, l.marks, l.score);
}
inline auto Fields(const FrameRead& f)
{
    return std::tie(f.found, f.number, f.text, f.checkDigit, f.confidence, f.box, f.candidates);
}
} // namespace detail
inline bool operator==(const Box& a, const Box& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const Box& a, const Box& b) { return !(a == b); }
inline bool operator==(const LineRead& a, const LineRead& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const LineRead& a, const LineRead& b) { return !(a == b); }
inline bool operator==(const FrameRead& a, const FrameRead& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const FrameRead& a, const FrameRead& b) { return !(a == b); }

// Reads a PNG, JPEG, PGM/PPM or BMP file, told apart by its first bytes. Throws Error
// ("<file>: <why>") for a file that cannot be opened or read, is no frame of those
// formats, or has more than 2^26 pixels.
RAILNUM_EXPORT FrameRead ReadFrame(const FrameBases& bases, const std::string& frameFile);

// Reads pixels in memory; colour becomes luminance, 0.299 R + 0.587 G + 0.114 B, as a
// colour file's pixels do. At most 2^26 pixels. Throws Error for a buffer refused
// (PixelBuffer.h).
RAILNUM_EXPORT FrameRead ReadFrame(const FrameBases& bases, const PixelBuffer& frame);

} // namespace railnum
