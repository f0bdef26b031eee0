#pragma once

// The frames of wagons passing a camera turned into one number per wagon, as `railnum
// wagons` does: a sequence split where one wagon gives way to the next, and each
// wagon's frames fused by per-digit votes into the number they agree on, or none.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <railnum/Export.h>
#include <railnum/ReadFrame.h>

namespace railnum {

// A text the frames of a wagon voted for.
struct WagonCandidate {
    std::string text;
    double weight = 0;  // the votes of the frames that read it; 0 for a text that is no wagon number
    int frames = 0;     // frames that read it
};

struct Wagon {
    std::optional<std::string> number;  // none: the frames do not agree on a wagon number
    int frames = 0;
    int framesRead = 0;      // frames whose number the reader found
    int framesAgreeing = 0;  // frames that read exactly the number (or, with none, the likeliest text)
    int confidence = 0;      // per cent of the votes its least sure digit had; 0 with no number
    std::vector<WagonCandidate> candidates;  // the likeliest texts first, three at most
};

// Results are equal when all their fields are.
namespace detail {
inline auto Fields(const WagonCandidate& c) { return std::tie(c.text, c.weight, c.frames); }
inline auto Fields(const Wagon& w)
{
    return std::tie(w.number, w.frames, w.framesRead, w.framesAgreeing, w.confidence, w.candidates);
}
} // namespace detail
inline bool operator==(const WagonCandidate& a, const WagonCandidate& b)
{
    return detail::Fields(a) == detail::Fields(b);
}
inline bool operator!=(const WagonCandidate& a, const WagonCandidate& b) { return !(a == b); }
inline bool operator==(const Wagon& a, const Wagon& b) { return detail::Fields(a) == detail::Fields(b); }
inline bool operator!=(const Wagon& a, const Wagon& b) { return !(a == b); }

// The reads of one wagon's frames fused: the number when every digit has two thirds
// of the votes, the digits make a wagon number, and two frames read exactly it.
RAILNUM_EXPORT Wagon FuseWagon(const std::vector<FrameRead>& frames);

// The frames first..last (inclusive) that one wagon of a sequence takes.
struct WagonSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};
inline bool operator==(const WagonSpan& a, const WagonSpan& b) { return a.first == b.first && a.last == b.last; }
inline bool operator!=(const WagonSpan& a, const WagonSpan& b) { return !(a == b); }

// A sequence of frames split into the wagons that pass, in order, as `railnum wagons
// --gap` splits it: where the next number found comes `gap` frames or more after the
// last and is another, or where another number is found in two frames without the
// wagon's between them. None for no frames.
RAILNUM_EXPORT extern const std::size_t DefaultWagonGap;  // the tool's --gap default
RAILNUM_EXPORT std::vector<WagonSpan> SplitWagons(const std::vector<FrameRead>& frames,
                                                  std::size_t gap = DefaultWagonGap);

} // namespace railnum
