#pragma once

// The frames of wagons passing a camera turned into one number per wagon: a sequence
// of frames split where one wagon gives way to the next, and the reads of each wagon's
// frames fused by per-digit votes into the number they agree on, or into none.
//
// A wrong number is worse than none: a wagon whose frames do not agree, or agree on a
// number whose check digit fails, is unread, with the texts its frames voted for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TFrameRead;

// What the fusion takes from one frame's read.
struct TWagonFrameRead {
    bool Found = false;           // the reader took the text as the frame's number
    std::string Text;             // what the likeliest line read as; empty when nothing was
    std::int32_t Confidence = 0;  // the reader's per-cent margin of the text; 0 unless its check digit holds
};

TWagonFrameRead WagonFrameReadOf(const TFrameRead& read);

// How much the frames must agree.
struct TFusionRules {
    std::int32_t MinAgreeing = 2;    // frames that read exactly the fused number, one of them found
    double MinDigitShare = 0.66;     // of the votes at each digit, the share its fused digit must have (two to one)
    double UnconfirmedWeight = 0;    // a vote's weight when the reader did not take the text, against 1
};

// A text the frames of a wagon voted for.
struct TWagonCandidate {
    std::string Text;
    double Weight = 0;        // the votes of the frames that read it; 0 for a text that is no wagon number
    std::int32_t Frames = 0;  // frames that read it
};

struct TFusedWagon {
    std::string Number;                 // empty: unread
    std::int32_t Frames = 0;
    std::int32_t FramesRead = 0;        // frames whose number the reader found
    std::int32_t FramesAgreeing = 0;    // frames that read exactly the number (or, unread, the likeliest text)
    std::int32_t Confidence = 0;        // per cent of the votes its least sure digit had; 0 when unread
    std::vector<TWagonCandidate> Candidates;  // the likeliest texts first, at most MaxWagonCandidates
};

inline constexpr std::size_t MaxWagonCandidates = 3;

// The frames' reads of one wagon fused: the digit with the most votes at each of the
// eight places, over the frames whose text is a wagon number, each voting with its
// confidence (less when not found). The result is the wagon's number when it is a
// wagon number itself, every digit had MinDigitShare of the votes, and MinAgreeing
// frames read exactly it.
TFusedWagon FuseWagon(const std::vector<TWagonFrameRead>& frames, const TFusionRules& rules = {});

// The frames with no number found after which the next number found starts another
// wagon, unless a splitter is told otherwise.
inline constexpr std::size_t DefaultWagonGap = 3;

// A run of frames, First..Last inclusive, that one wagon takes.
struct TWagonSpan {
    std::size_t First = 0;
    std::size_t Last = 0;
};

// Splits a sequence of frames, given one at a time in order, into the wagons that
// pass: where no number is found for `gap` frames or more and then another number is,
// and where a number other than the wagon's is found in two frames without the
// wagon's between them (one frame is a misread, outvoted when the wagon is fused).
// Only numbers the reader found count here. The frames between the two wagons' reads
// are shared out between them, the earlier half to the first.
class TWagonSplitter {
public:
    explicit TWagonSplitter(std::size_t gap);

    // The next frame; returns the wagon it shows to have ended before it, if any.
    std::optional<TWagonSpan> Add(const TWagonFrameRead& frame);
    // The last wagon, once every frame has been added; none for a sequence of no frame.
    std::optional<TWagonSpan> Finish();
    // The wagon in progress ended, once `quiet` frames have passed since the last that
    // found a number (or, none found yet, once it has that many frames): a watched
    // camera may see no wagon for hours, and the last one must not wait for the next.
    std::optional<TWagonSpan> EndIfQuiet(std::size_t quiet);

private:
    std::optional<TWagonSpan> StartWagonAt(std::size_t firstOfNext, std::size_t lastOfEarlier);

    std::size_t gap_;
    std::size_t next_ = 0;                  // the index of the next frame
    std::size_t first_ = 0;                 // the current wagon's first frame
    std::optional<std::size_t> lastSeen_;   // its last frame that found a number
    std::string lastFound_;                 // the number found there
    std::string number_;                    // the number found in two of its frames; empty until then
    std::size_t lastOfNumber_ = 0;          // its last frame that found number_
    std::string pending_;                   // another number, found once since number_ last was
    std::size_t pendingFirst_ = 0;
};

// The spans of a whole sequence, in order: TWagonSplitter over every frame.
std::vector<TWagonSpan> SplitWagons(const std::vector<TWagonFrameRead>& frames, std::size_t gap);
