#pragma once

// The frames of a sequence turned into wagons as soon as each is known: the splitter
// decides where a wagon ends, and the frames it took are fused into its number. What
// the caller keeps of each frame (its name, its time, a crop of it) travels with it and
// comes back with the wagon's frames.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "reader/WagonFusion.h"

enum class TGrouping {
    OneWagon,  // the frames are one wagon's (a wagon's folder)
    Sequence,  // wagons follow one another in the frames
};

template <class TFrame>
class TWagonAssembler {
public:
    // A wagon and its frames, those that could be decoded, in order; false stops the
    // caller (the wagon could not be written).
    using TEmit = std::function<bool(const TFusedWagon& wagon, std::vector<TFrame>& frames)>;

    TWagonAssembler(std::size_t gap, TEmit emit) : gap_(gap), emit_(std::move(emit)) {}

    void StartGroup(TGrouping grouping)
    {
        grouping_ = grouping;
        pending_.clear();
        offset_ = 0;
        splitter_.emplace(gap_);
    }

    // False when a wagon could not be written. A frame that could not be decoded still
    // takes its place in the sequence, as a frame with no number, but is no frame of a
    // wagon: what was never seen cannot show one.
    bool Add(TFrame frame, const TWagonFrameRead& read, bool decoded)
    {
        pending_.push_back({std::move(frame), read, decoded});
        if (grouping_ == TGrouping::Sequence)
            if (const std::optional<TWagonSpan> ended = splitter_->Add(read))
                return Emit(*ended);
        return true;
    }

    // Ends the wagon in progress after `quiet` frames with no number (TWagonSplitter::EndIfQuiet).
    bool EndIfQuiet(std::size_t quiet)
    {
        if (grouping_ != TGrouping::Sequence)
            return true;
        const std::optional<TWagonSpan> ended = splitter_->EndIfQuiet(quiet);
        return !ended || Emit(*ended);
    }

    bool EndGroup()
    {
        if (pending_.empty())
            return true;
        if (grouping_ == TGrouping::OneWagon)
            return Emit({offset_, offset_ + pending_.size() - 1});
        const std::optional<TWagonSpan> last = splitter_->Finish();
        return !last || Emit(*last);
    }

private:
    struct TPending {
        TFrame Frame;
        TWagonFrameRead Read;
        bool Decoded = false;
    };

    // The wagon of the decoded frames of span.First..span.Last of the group, if it has
    // any; the frames before it are done with.
    bool Emit(const TWagonSpan& span)
    {
        const std::size_t end = span.Last + 1 - offset_;
        std::vector<TWagonFrameRead> reads;
        std::vector<TFrame> frames;
        for (std::size_t k = span.First - offset_; k < end; ++k)
            if (pending_[k].Decoded) {
                reads.push_back(pending_[k].Read);
                frames.push_back(std::move(pending_[k].Frame));
            }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
        offset_ = span.Last + 1;
        if (frames.empty())
            return true;
        return emit_(FuseWagon(reads), frames);
    }

    std::size_t gap_;
    TEmit emit_;
    TGrouping grouping_ = TGrouping::Sequence;
    std::optional<TWagonSplitter> splitter_;
    std::vector<TPending> pending_;  // the group's frames from offset_ on
    std::size_t offset_ = 0;
};
