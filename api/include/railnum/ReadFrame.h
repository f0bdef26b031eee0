#pragma once

// Camera frames of any size, as `railnum read` reads them: the lines of digits found,
// read by the templates of the bases (the strips they expect cut from each line and
// read by the exact engine), by the learned line reader's model, or by both. A number
// is given only when the reader is sure of it: a wrong number is worse than none. A
// result is what `--format json` gives but the file and elapsed_ms: the same for the
// same frame, however it came and however long the reading took.

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <railnum/Base.h>
#include <railnum/CheckDigit.h>
#include <railnum/Export.h>
#include <railnum/LineModel.h>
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
    int confidence = 0;  // as FrameRead's
    int votes = 0;       // strips of the line, cut a little differently, that read text; 1 read by the model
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
    // line's strips clearly better than any other number; read by the model, that the
    // network is at least as sure of as the model's threshold.
    bool found = false;
    std::string number;  // the text when found, else empty
    std::string text;    // what the likeliest line read as, found or not; empty when no line was
    CheckDigit checkDigit = CheckDigit::NotEightDigits;  // of text
    // `railnum read`'s confidence: the text's per-cent margin; read by the model, the
    // per cent of the probability the network gives the text.
    int confidence = 0;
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

// Each reader reads a frame from a file or from pixels in memory. A file is a PNG,
// JPEG, PGM/PPM or BMP, told apart by its first bytes; Error ("<file>: <why>") for a
// file that cannot be opened or read, is no frame of those formats, or has more than
// 2^26 pixels. In memory, colour becomes luminance, 0.299 R + 0.587 G + 0.114 B, as a
// colour file's pixels do; at most 2^26 pixels; Error for a buffer refused
// (PixelBuffer.h).

// With the templates, as `railnum read --reader templates`.
RAILNUM_EXPORT FrameRead ReadFrame(const FrameBases& bases, const std::string& frameFile);
RAILNUM_EXPORT FrameRead ReadFrame(const FrameBases& bases, const PixelBuffer& frame);

// With the model, as `railnum read --reader net`: the lines found, and the whole frame
// when it is shaped like a line (a crop around one number, a few times as wide as
// high; its candidate's digit height is the frame's, its other measures 0), each read
// whole by the network. The number is the surest reading of a wagon number at the
// model's threshold or above.
RAILNUM_EXPORT FrameRead ReadFrame(const LineModel& model, const std::string& frameFile);
RAILNUM_EXPORT FrameRead ReadFrame(const LineModel& model, const PixelBuffer& frame);

// With both, as `railnum read --reader both`: the model's read when it finds the
// number, else the templates' when they find it or the model found no line, else the
// model's.
RAILNUM_EXPORT FrameRead ReadFrame(const FrameBases& bases, const LineModel& model, const std::string& frameFile);
RAILNUM_EXPORT FrameRead ReadFrame(const FrameBases& bases, const LineModel& model, const PixelBuffer& frame);

} // namespace railnum
