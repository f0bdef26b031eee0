/*
 * Votes the readings of one wagon's frames into a single number, digit place by digit place, and
 * cuts a running sequence of frames into the spans of successive wagons. Fusing keeps no state: a
 * frame's weight feeds both the ranked candidates and the vote, and a number is given out when the
 * vote passes every test. The splitter counts frames from its creation, so its spans are inclusive
 * frame indices, each starting right after the one before.
 */
#include "reader/WagonFusion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "engine/WagonNumber.h"
#include "reader/FrameReader.h"

TWagonFrameRead WagonFrameReadOf(const TFrameRead& read)
{
    // A frame without a found number still passes on its best text, which can vote at the
    // unconfirmed weight.
    return {read.Found, read.Best.Text, read.Best.Confidence};
}

namespace {

constexpr std::size_t NumberDigits = WagonNumberDigits;

// A frame's vote: its confidence, counted in full when the reader found the number. A
// found number weighs at least 1, so that a reader whose margins are small still votes.
double VoteWeight(const TWagonFrameRead& frame, const TFusionRules& rules)
{
    if (!IsWagonNumber(frame.Text))
        return 0;
    // A negative confidence counts as 0. With confidence 12 a found number weighs 13, an
    // unconfirmed one 3 if UnconfirmedWeight is 0.25.
    const double confidence = std::max<std::int32_t>(frame.Confidence, 0);
    return frame.Found ? 1 + confidence : rules.UnconfirmedWeight * confidence;
}

std::vector<TWagonCandidate> Candidates(const std::vector<TWagonFrameRead>& frames, const TFusionRules& rules)
{
    std::map<std::string, TWagonCandidate> byText;
    for (const TWagonFrameRead& frame : frames) {
        if (frame.Text.empty())
            continue;
        TWagonCandidate& candidate = byText[frame.Text];
        candidate.Text = frame.Text;
        candidate.Weight += VoteWeight(frame, rules);
        ++candidate.Frames;
    }
    std::vector<TWagonCandidate> candidates;
    for (auto& [text, candidate] : byText)
        candidates.push_back(std::move(candidate));
    // Texts that are no wagon number weigh 0 and sort last, by frames; full ties stay in the map's
    // text order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const TWagonCandidate& a, const TWagonCandidate& b) {
        return a.Weight != b.Weight ? a.Weight > b.Weight : a.Frames > b.Frames;
    });
    if (candidates.size() > MaxWagonCandidates)
        candidates.resize(MaxWagonCandidates);
    return candidates;
}

std::int32_t FramesReading(const std::vector<TWagonFrameRead>& frames, const std::string& text)
{
    return static_cast<std::int32_t>(
        std::count_if(frames.begin(), frames.end(), [&](const TWagonFrameRead& frame) { return frame.Text == text; }));
}

} // namespace

TFusedWagon FuseWagon(const std::vector<TWagonFrameRead>& frames, const TFusionRules& rules)
{
    TFusedWagon wagon;
    wagon.Frames = static_cast<std::int32_t>(frames.size());
    wagon.FramesRead = static_cast<std::int32_t>(
        std::count_if(frames.begin(), frames.end(), [](const TWagonFrameRead& frame) { return frame.Found; }));
    wagon.Candidates = Candidates(frames, rules);

    std::array<std::array<double, 10>, NumberDigits> votes{};
    double total = 0;
    for (const TWagonFrameRead& frame : frames) {
        const double weight = VoteWeight(frame, rules);
        // The weight test also guards the indexing: a text that is not a wagon number weighs 0 and
        // is never indexed.
        for (std::size_t place = 0; weight > 0 && place < NumberDigits; ++place)
            votes[place][static_cast<std::size_t>(frame.Text[place] - '0')] += weight;
        total += weight;
    }
    if (total <= 0) {
        wagon.FramesAgreeing = wagon.Candidates.empty() ? 0 : wagon.Candidates.front().Frames;
        return wagon;
    }

    std::string fused;
    double leastShare = 1;
    for (const auto& place : votes) {
        const auto best = std::max_element(place.begin(), place.end());
        fused += static_cast<char>('0' + (best - place.begin()));
        // The weakest place decides. If weights 60 and 20 differ in one digit, its share is 60 /
        // 80 = 0.75 and the confidence 75.
        leastShare = std::min(leastShare, *best / total);
    }
    const std::int32_t agreeing = FramesReading(frames, fused);
    const bool foundOnce = std::any_of(frames.begin(), frames.end(), [&](const TWagonFrameRead& frame) {
        return frame.Found && frame.Text == fused;
    });
    // Places are voted separately, so the winning digits may spell a number that no frame read;
    // hence the check digit and whole-text tests.
    if (IsWagonNumber(fused) && leastShare >= rules.MinDigitShare && agreeing >= rules.MinAgreeing && foundOnce) {
        wagon.Number = fused;
        wagon.FramesAgreeing = agreeing;
        wagon.Confidence = static_cast<std::int32_t>(std::floor(100 * leastShare));
    } else {
        wagon.FramesAgreeing = wagon.Candidates.front().Frames;
    }
    return wagon;
}

// ---- splitting a sequence ----------------------------------------------------------

TWagonSplitter::TWagonSplitter(std::size_t gap) : gap_(gap) {}

std::optional<TWagonSpan> TWagonSplitter::StartWagonAt(std::size_t firstOfNext, std::size_t lastOfEarlier)
{
    const std::size_t between = firstOfNext - lastOfEarlier - 1;
    // The frames between are halved, an odd one going to the earlier wagon: last seen at 10 and
    // next at 14 gives boundary 13.
    const std::size_t boundary = lastOfEarlier + 1 + (between + 1) / 2;
    const TWagonSpan ended{first_, boundary - 1};
    first_ = boundary;
    number_.clear();
    pending_.clear();
    lastSeen_.reset();
    return ended;
}

std::optional<TWagonSpan> TWagonSplitter::Add(const TWagonFrameRead& frame)
{
    const std::size_t at = next_++;
    if (!frame.Found || !IsWagonNumber(frame.Text))
        return std::nullopt;
    const std::string& number = frame.Text;

    std::optional<TWagonSpan> ended;
    // After a gap the wagon goes on only when its own number is found again.
    if (lastSeen_ && at - *lastSeen_ > gap_ && number != number_ && number != lastFound_)
        ended = StartWagonAt(at, *lastSeen_);

    if (number == number_) {
        pending_.clear();
        lastOfNumber_ = at;
    } else if (number == pending_) {
        if (!number_.empty())
            ended = StartWagonAt(pendingFirst_, lastOfNumber_);
        // Set after the split, which clears number_.
        number_ = number;
        lastOfNumber_ = at;
        pending_.clear();
    } else {
        pending_ = number;
        pendingFirst_ = at;
    }
    lastSeen_ = at;
    lastFound_ = number;
    return ended;
}

std::optional<TWagonSpan> TWagonSplitter::Finish()
{
    if (next_ == first_)
        return std::nullopt;
    const TWagonSpan last{first_, next_ - 1};
    // Leaves no open frames, so a second call returns nothing.
    first_ = next_;
    return last;
}

std::optional<TWagonSpan> TWagonSplitter::EndIfQuiet(std::size_t quiet)
{
    // Quiet frames run from the last found number, or from the span's start if it has none. Last
    // seen at 7 with 11 frames added makes three, and they stay in the ended span.
    const std::size_t quietFrom = lastSeen_ ? *lastSeen_ + 1 : first_;
    if (next_ == first_ || next_ - quietFrom < quiet)
        return std::nullopt;
    const TWagonSpan ended{first_, next_ - 1};
    first_ = next_;
    number_.clear();
    pending_.clear();
    lastSeen_.reset();
    return ended;
}

std::vector<TWagonSpan> SplitWagons(const std::vector<TWagonFrameRead>& frames, std::size_t gap)
{
    TWagonSplitter splitter(gap);
    std::vector<TWagonSpan> spans;
    for (const TWagonFrameRead& frame : frames)
        if (const std::optional<TWagonSpan> ended = splitter.Add(frame))
            spans.push_back(*ended);
    if (const std::optional<TWagonSpan> last = splitter.Finish())
        spans.push_back(*last);
    return spans;
}
