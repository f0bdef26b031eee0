#include "reader/WagonFusion.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// 75646083, 75645085 and 66730565 are wagon numbers (their check digits hold);
// 75646084's fails, and 11234564 would hold were its first digit one a wagon begins with.
TWagonFrameRead Found(const std::string& text, std::int32_t confidence) { return {true, text, confidence}; }
TWagonFrameRead Unconfirmed(const std::string& text, std::int32_t confidence) { return {false, text, confidence}; }
const TWagonFrameRead Nothing{};

TEST(WagonFusion, FusesTheNumberTheFramesAgreeOnOrGivesNoneWithTheCandidates)
{
    struct Case {
        const char* name;
        std::vector<TWagonFrameRead> frames;
        std::string number;
        std::int32_t framesRead;
        std::int32_t agreeing;
        std::int32_t confidence;
        std::vector<std::string> candidates;  // the likeliest first
    } const cases[] = {
        {"agreement", {Nothing, Found("75646083", 40), Found("75646083", 30), Nothing}, "75646083", 2, 2, 100,
         {"75646083"}},
        // 71 + 31 + 21 votes against 11 at the two places the misread differs.
        {"one misread frame outvoted",
         {Found("75646083", 70), Found("75645085", 10), Found("75646083", 30), Found("75646083", 20)}, "75646083", 4,
         3, 91, {"75646083", "75645085"}},
        {"a frame the reader did not confirm agrees but does not vote",
         {Found("75646083", 40), Unconfirmed("75646083", 90)}, "75646083", 1, 2, 100, {"75646083"}},
        {"a number read once is not enough", {Found("75646083", 90), Nothing, Nothing}, "", 1, 1, 0, {"75646083"}},
        {"two numbers as sure as each other",
         {Found("75646083", 30), Found("66730565", 30), Found("75646083", 30), Found("66730565", 30)}, "", 4, 2, 0,
         {"66730565", "75646083"}},
        {"no valid check digit", {Unconfirmed("75646084", 0), Unconfirmed("75646084", 0), Unconfirmed("7564", 0)}, "",
         0, 2, 0, {"75646084", "7564"}},
        {"a first digit no wagon number has", {Found("11234564", 50), Found("11234564", 50)}, "", 2, 2, 0,
         {"11234564"}},
        {"no frame", {}, "", 0, 0, 0, {}},
        {"frames that read nothing", {Nothing, Nothing}, "", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFusedWagon wagon = FuseWagon(c.frames);
        EXPECT_EQ(wagon.Number, c.number);
        EXPECT_EQ(wagon.Frames, static_cast<std::int32_t>(c.frames.size()));
        EXPECT_EQ(wagon.FramesRead, c.framesRead);
        EXPECT_EQ(wagon.FramesAgreeing, c.agreeing);
        EXPECT_EQ(wagon.Confidence, c.confidence);
        std::vector<std::string> candidates;
        for (const TWagonCandidate& candidate : wagon.Candidates)
            candidates.push_back(candidate.Text);
        EXPECT_EQ(candidates, c.candidates);
    }
}

TEST(WagonFusion, CandidatesWeighTheVotesOfTheFramesThatReadThem)
{
    const TFusedWagon wagon = FuseWagon({Found("75646083", 9), Found("66730565", 30), Unconfirmed("66730565", 50),
                                         Unconfirmed("1", 0), Unconfirmed("2", 0), Unconfirmed("2", 0)});
    ASSERT_EQ(wagon.Candidates.size(), MaxWagonCandidates);
    EXPECT_EQ(wagon.Candidates[0].Text, "66730565");
    EXPECT_EQ(wagon.Candidates[0].Weight, 31);
    EXPECT_EQ(wagon.Candidates[0].Frames, 2);
    EXPECT_EQ(wagon.Candidates[1].Text, "75646083");
    EXPECT_EQ(wagon.Candidates[1].Weight, 10);
    EXPECT_EQ(wagon.Candidates[2].Text, "2") << "of the texts without votes, the one read most often";
    EXPECT_EQ(wagon.Candidates[2].Weight, 0);
}

std::vector<std::pair<std::size_t, std::size_t>> Spans(const std::vector<TWagonFrameRead>& frames, std::size_t gap)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const TWagonSpan& span : SplitWagons(frames, gap))
        spans.emplace_back(span.First, span.Last);
    return spans;
}

TEST(WagonSplitter, SplitsASequenceWhereAnotherNumberIsReadSteadilyOrAfterAGap)
{
    const TWagonFrameRead a = Found("75646083", 40);
    const TWagonFrameRead b = Found("66730565", 40);
    const TWagonFrameRead misread = Found("75645085", 40);
    using TSpans = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* name;
        std::vector<TWagonFrameRead> frames;
        std::size_t gap;
        TSpans spans;
    } const cases[] = {
        {"two numbers, the frames between shared out", {Nothing, a, a, Nothing, Nothing, b, b, Nothing}, 3,
         {{0, 3}, {4, 7}}},
        {"an odd number of frames between, the earlier wagon takes the middle one", {a, a, Nothing, Nothing, Nothing, b, b},
         3, {{0, 3}, {4, 6}}},
        {"two numbers back to back", {a, a, b, b}, 3, {{0, 1}, {2, 3}}},
        {"one misread frame among the wagon's", {a, a, misread, a, a}, 3, {{0, 4}}},
        {"a misread before the wagon's number is confirmed", {misread, a, a, a}, 3, {{0, 3}}},
        {"another number read once after a gap", {a, a, Nothing, Nothing, b}, 1, {{0, 2}, {3, 4}}},
        {"another number read once within the gap", {a, a, Nothing, b, Nothing}, 2, {{0, 4}}},
        {"the wagon's own number after a gap", {a, Nothing, Nothing, Nothing, Nothing, a}, 1, {{0, 5}}},
        {"numbers the reader did not confirm do not split",
         {a, a, Unconfirmed("66730565", 90), Unconfirmed("66730565", 90)}, 3, {{0, 3}}},
        {"nothing found", {Nothing, Nothing}, 3, {{0, 1}}},
        {"no frame", {}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Spans(c.frames, c.gap), c.spans);
    }
}

// A watched camera ends a wagon after `quiet` frames with no number, without waiting
// for the next wagon's; frames showing nothing for that long are let go the same way.
TEST(WagonSplitter, EndsTheWagonInProgressAfterQuietFrames)
{
    const TWagonFrameRead a = Found("75646083", 40);
    const TWagonFrameRead b = Found("66730565", 40);
    using TSpans = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* name;
        std::vector<TWagonFrameRead> frames;
        TSpans spans;  // with quiet 3, then Finish
    } const cases[] = {
        {"a wagon, then quiet", {a, a, Nothing, Nothing, Nothing, Nothing}, {{0, 4}, {5, 5}}},
        {"quiet, then a wagon", {Nothing, Nothing, Nothing, a, a}, {{0, 2}, {3, 4}}},
        {"a gap shorter than quiet", {a, Nothing, Nothing, a, b, b}, {{0, 3}, {4, 5}}},
        {"the same number after quiet is another wagon", {a, a, Nothing, Nothing, Nothing, a, a}, {{0, 4}, {5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWagonSplitter splitter(DefaultWagonGap);
        TSpans spans;
        const auto keep = [&](const std::optional<TWagonSpan>& span) {
            if (span)
                spans.emplace_back(span->First, span->Last);
        };
        for (const TWagonFrameRead& frame : c.frames) {
            keep(splitter.Add(frame));
            keep(splitter.EndIfQuiet(3));
        }
        keep(splitter.Finish());
        EXPECT_EQ(spans, c.spans);
    }
}

} // namespace
