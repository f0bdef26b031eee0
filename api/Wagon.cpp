/*
 * Fuses the reads of one wagon's frames into a number, and splits a sequence of frames into
 * wagons. Both calls reduce each frame to its found flag, text and confidence, hand these to the
 * fusion code and copy its results into public types.
 */
#include <railnum/Wagon.h>

#include "reader/WagonFusion.h"

namespace railnum {

namespace {

std::vector<TWagonFrameRead> FusionReads(const std::vector<FrameRead>& frames)
{
    std::vector<TWagonFrameRead> reads;
    reads.reserve(frames.size());
    // Frames without a number are kept as well, so that an index in this list is also the index in
    // the caller's.
    for (const FrameRead& frame : frames)
        reads.push_back({frame.found, frame.text, frame.confidence});
    return reads;
}

} // namespace

Wagon FuseWagon(const std::vector<FrameRead>& frames)
{
    const TFusedWagon fused = ::FuseWagon(FusionReads(frames));
    Wagon wagon;
    // An empty number becomes no value, so a caller need not test for an empty string.
    if (!fused.Number.empty())
        wagon.number = fused.Number;
    wagon.frames = fused.Frames;
    wagon.framesRead = fused.FramesRead;
    wagon.framesAgreeing = fused.FramesAgreeing;
    wagon.confidence = fused.Confidence;
    for (const TWagonCandidate& candidate : fused.Candidates)
        wagon.candidates.push_back({candidate.Text, candidate.Weight, candidate.Frames});
    return wagon;
}

const std::size_t DefaultWagonGap = ::DefaultWagonGap;

std::vector<WagonSpan> SplitWagons(const std::vector<FrameRead>& frames, std::size_t gap)
{
    std::vector<WagonSpan> spans;
    for (const TWagonSpan& span : ::SplitWagons(FusionReads(frames), gap))
        spans.push_back({span.First, span.Last});
    return spans;
}

} // namespace railnum
