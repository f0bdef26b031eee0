/*
 * Tests scanning a picture into a table of confidences, picking digits from the peaks of that
 * table, and the whole run that joins the two with a clock and a protocol. The pick tests write
 * the table by hand, with a position's last digit as its symbol, so an expected text such as 28
 * says which positions were taken. The scan and run tests draw digits and read them with a
 * synthetic base. A run's sink and clock append to one shared log, which shows the order of clock
 * readings, clears and lines.
 */
#include "engine/LineScanner.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SyntheticDigits.h"

namespace {

// One log of what a run does, in order: clock readings, clears and lines.
struct RunLog {
    std::vector<std::string> events;
};

// Clear empties the lines but only appends to the log, so after two runs `lines` holds those of
// the second while `events` still tells of both.
class RecordingSink final : public TProtocolSink {
public:
    explicit RecordingSink(RunLog& log) : log_(log) {}
    void Clear() override
    {
        lines.clear();
        log_.events.push_back("clear");
    }
    void AddLine(const std::string& line) override
    {
        lines.push_back(line);
        log_.events.push_back("line");
    }
    std::vector<std::string> lines;

private:
    RunLog& log_;
};

// Hands out the readings in the order given. Once they run out it returns a default time, so a
// test that does not look at the elapsed time can pass none.
class ScriptedClock final : public TClock {
public:
    ScriptedClock(RunLog& log, std::deque<TTimeOfDay> readings) : log_(log), readings_(std::move(readings)) {}
    TTimeOfDay LocalTimeOfDay() override
    {
        log_.events.push_back("clock");
        if (readings_.empty())
            return {};
        const TTimeOfDay reading = readings_.front();
        readings_.pop_front();
        return reading;
    }

private:
    RunLog& log_;
    std::deque<TTimeOfDay> readings_;
};

std::unique_ptr<TSymbolRecognizer> SyntheticRecognizer()
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    LoadSyntheticBase(*recognizer);
    return recognizer;
}

struct RunRecord {
    TLineResult result;
    std::vector<std::string> lines;
    std::vector<std::string> events;
};

RunRecord Recognize(const TPicture& picture, std::int32_t threshold = 1, std::deque<TTimeOfDay> readings = {})
{
    auto recognizer = SyntheticRecognizer();
    RunLog log;
    RecordingSink sink(log);
    ScriptedClock clock(log, std::move(readings));
    RunRecord run;
    run.result = RecognizeLine(*recognizer, picture, threshold, sink, clock);
    run.lines = sink.lines;
    run.events = log.events;
    return run;
}

// A table whose entry k holds confidences[k] and the symbol k % 10.
TScanTable TableOf(const std::vector<std::int32_t>& confidences)
{
    // The entries past the given confidences stay unfilled, with the symbol -1 that ends the pick.
    // The list must be no longer than the table, as the loop does not check.
    TScanTable table = MakeScanTable(0);
    for (std::size_t k = 0; k < confidences.size(); ++k)
        table[k] = TScanEntry{confidences[k], static_cast<std::int32_t>(k % 10)};
    return table;
}

std::string Pick(const std::vector<std::int32_t>& confidences, std::int32_t threshold,
                 std::vector<std::string>* lines = nullptr)
{
    RunLog log;
    RecordingSink sink(log);
    const std::string text = PickSymbols(TableOf(confidences), threshold, sink);
    if (lines != nullptr)
        *lines = sink.lines;
    return text;
}

// A position is taken when its confidence is above the threshold and both neighbours, nothing
// within three entries ahead is greater, and the last taken position is at least six back. In 0,
// 3, 80, 3, 0, 3, 70, 3, 80, 3, 0 position 2 is taken, 6 is refused, and 8 is six after 2 and
// taken, which gives 28. Had 6 restarted the spacing, 8 would fail too.
TEST(PickSymbols, AcceptsClearPeaksAboveTheThreshold)
{
    struct Case {
        const char* name;
        std::vector<std::int32_t> confidences;
        std::int32_t threshold;
        const char* text;
    } const cases[] = {
        {"one peak", {0, 5, 90, 5, 0}, 1, "2"},
        {"position 0 is never a candidate", {900, 10, 5, 0}, 1, ""},
        {"equal to the threshold fails", {0, 0, 50, 0}, 50, ""},
        {"one above the threshold passes", {0, 0, 51, 0}, 50, "2"},
        {"a plateau fails both neighbour tests", {0, 3, 70, 70, 3, 0}, 1, ""},
        {"greater two ahead", {0, 3, 80, 10, 90, 4, 0}, 1, "4"},
        {"greater three ahead", {0, 3, 80, 10, 10, 90, 4, 0}, 1, "5"},
        {"equal three ahead does not refuse", {0, 3, 80, 10, 10, 80, 4, 0}, 1, "2"},
        {"peaks five apart: only the first", {0, 3, 80, 3, 0, 3, 3, 80, 3, 0}, 1, "2"},
        {"peaks six apart: both", {0, 3, 80, 3, 0, 3, 3, 3, 80, 3, 0}, 1, "28"},
        {"a refused candidate does not restart the spacing", {0, 3, 80, 3, 0, 3, 70, 3, 80, 3, 0}, 1, "28"},
        {"the last filled position", {0, 3, 10, 3, 40}, 1, "4"},
        {"the first filled position after 0", {0, 40}, 1, "1"},
        {"position 1 against a higher position 0", {50, 40, 0}, 1, ""},
        {"a capped confidence still compares in full", {0, 3, 5'000, 3, 1'200, 0}, 1, "2"},
        {"nothing filled", {}, 1, ""},
        {"threshold 200", {0, 3, 200, 3, 0, 3, 3, 3, 201, 3}, 200, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pick(c.confidences, c.threshold), c.text);
    }
}

// The order of the tests shows where several would fail: in 0, 30, 10, 3, 0 position 2 is below
// the threshold of 20 and also below its left neighbour, and the verdict is BelowThreshold.
TEST(PickSymbols, NamesTheFirstTestThatFails)
{
    using V = TPickVerdict;
    struct Case {
        const char* name;
        std::vector<std::int32_t> confidences;
        std::int32_t position;
        V verdict;
    } const cases[] = {
        {"position 0", {90, 10, 0}, 0, V::NotCandidate},
        {"accepted", {0, 3, 80, 3, 0}, 2, V::Accepted},
        {"at the threshold", {0, 3, 20, 3, 0}, 2, V::BelowThreshold},
        {"below the threshold beats a lower neighbour test", {0, 30, 10, 3, 0}, 2, V::BelowThreshold},
        {"next is equal", {0, 3, 80, 80, 0}, 2, V::NotAboveNext},
        {"previous is greater", {0, 90, 80, 3, 0}, 2, V::NotAbovePrevious},
        {"five after an accepted peak", {0, 3, 80, 3, 0, 3, 3, 70, 3, 0}, 7, V::TooClose},
        {"greater two ahead", {0, 3, 80, 3, 90, 3, 0}, 2, V::GreaterAhead},
        {"the end mark", {0, 3, 80, 3}, 4, V::BelowThreshold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLog log;
        RecordingSink sink(log);
        std::vector<TPickVerdict> verdicts;
        PickSymbols(TableOf(c.confidences), 20, sink, &verdicts);
        // The end mark gets a verdict too, so four confidences give five verdicts. This is an
        // ASSERT because the next line would index a shorter list past its end.
        ASSERT_EQ(verdicts.size(), c.confidences.size() + 1);  // up to the first unfilled entry
        EXPECT_EQ(verdicts[c.position], c.verdict);
    }
}

TEST(PickSymbols, StopsAtTheFirstUnfilledEntry)
{
    TScanTable table = TableOf({0, 3, 80, 3, 0});
    table[5].Symbol = -1;
    table[7] = TScanEntry{90, 7};  // beyond the end mark: never read as a peak
    RunLog log;
    RecordingSink sink(log);
    EXPECT_EQ(PickSymbols(table, 1, sink), "2");
}

// The line caps the confidence at 1000, so 5000 and 1000 print alike and 999 prints as it is. The
// peaks stand at 2, 8 and 14, just far enough apart to be taken.
TEST(PickSymbols, WritesOneProtocolLinePerAcceptedDigit)
{
    std::vector<std::string> lines;
    EXPECT_EQ(Pick({0, 3, 5'000, 3, 0, 0, 3, 3, 1'000, 3, 0, 3, 3, 3, 999, 0}, 1, &lines), "284");
    const std::vector<std::string> expected = {
        "Символ = 2 - Точность,% 1000",
        "Символ = 8 - Точность,% 1000",
        "Символ = 4 - Точность,% 999",
    };
    EXPECT_EQ(lines, expected);
}

// Only a strictly greater entry at most three ahead counts. From entry 0 the 51 at entry 3 exceeds
// 50; with 50 there the answer is false, as the 60 at entry 4 is one too far.
TEST(HasGreaterAhead, LooksThreeEntriesAhead)
{
    const TScanTable table = TableOf({50, 40, 40, 51, 60});
    EXPECT_FALSE(HasGreaterAhead(table, 4));
    EXPECT_TRUE(HasGreaterAhead(table, 0));
    EXPECT_TRUE(HasGreaterAhead(table, 1));
    EXPECT_FALSE(HasGreaterAhead(TableOf({50, 40, 40, 50, 60}), 0));
    EXPECT_FALSE(HasGreaterAhead(table, static_cast<std::int32_t>(table.size()) - 1));
}

// The window is five columns wide and moves by one, so a width of w gives w - 4 positions, and
// none below 5: 63 columns give 59.
TEST(ScanPicture, FillsOneEntryPerWindowPosition)
{
    struct Case {
        std::int32_t width;
        std::int32_t positions;
    } const cases[] = {{0, 0}, {4, 0}, {5, 1}, {6, 2}, {63, 59}, {101, 97}, {150, 146}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto recognizer = SyntheticRecognizer();
        const TPicture picture = DrawDigits("1234567890123456789", 2, 7, c.width);
        TScanTable table = MakeScanTable(c.width);
        // The table grows with a wide picture: the 146 positions of 150 columns need more than the
        // 100 entries of a standard table.
        ASSERT_GE(table.size(), static_cast<std::size_t>(std::max(ScanTableSize, c.positions)));
        ScanPicture(*recognizer, picture, table);
        for (std::size_t k = 0; k < table.size(); ++k) {
            const bool filled = static_cast<std::int32_t>(k) < c.positions;
            ASSERT_EQ(table[k].Symbol != -1, filled) << "entry " << k;
            if (!filled) {
                ASSERT_EQ(table[k].Confidence, 0) << "entry " << k;
            }
        }
    }
}

// Exact matches give confidences in the millions; the paper between and after the
// digits gives small chance peaks, which a threshold of 100 refuses.
TEST(RecognizeLine, ReadsTheDigitsOfASyntheticPicture)
{
    // Leaving out the last digit of 66730565 or adding one more turns the verdict to ERROR, yet
    // the text is still read in full.
    struct Case {
        const char* digits;
        std::int32_t firstColumn;
        std::int32_t pitch;
        std::int32_t width;
        const char* verdict;
    } const cases[] = {
        {"66730565", 2, 7, 63, "OK"},
        {"66730565", 3, 7, 63, "OK"},
        {"66730565", 1, 7, 57, "OK"},  // the last digit ends at the last column
        {"6673056", 2, 7, 63, "ERROR"},
        {"667305651", 2, 7, 72, "ERROR"},
        {"12", 20, 9, 63, "ERROR"},
        {"0123456789", 2, 8, 90, "ERROR"},
        {"9078", 100, 8, 140, "ERROR"},  // far past the 100 entries of a standard table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const RunRecord run = Recognize(DrawDigits(c.digits, c.firstColumn, c.pitch, c.width), 100);
        EXPECT_EQ(run.result.RecognizedText, c.digits);
        EXPECT_EQ(run.result.Verdict, c.verdict);
        EXPECT_EQ(run.lines.size(), std::string(c.digits).size());
    }
}

// Widths 0 to 4 have no window position at all, and width 5 has only position 0, which is never a
// candidate. The run still reads the clock twice and clears the protocol.
TEST(RecognizeLine, ANarrowPictureGivesNothing)
{
    for (std::int32_t width = 0; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const RunRecord run = Recognize(DrawDigits("7", 0, 0, width));
        EXPECT_EQ(run.result.RecognizedText, "");
        EXPECT_EQ(run.result.Verdict, "ERROR");
        EXPECT_TRUE(run.lines.empty());
        EXPECT_EQ(run.events, (std::vector<std::string>{"clock", "clear", "clock"}));
    }
}

// An end before the start counts as the next day, so 86,400,000 ms are added: from 23:59:59.990,
// which is 86,399,990, to 0:00:00.015 is 15 - 86,399,990 + 86,400,000 = 25. Equal readings give 0,
// not a whole day.
TEST(RecognizeLine, TimesTheWholeRunAcrossMidnight)
{
    struct Case {
        const char* name;
        TTimeOfDay start, end;
        std::int32_t elapsed;
    } const cases[] = {
        {"same millisecond", {10, 0, 0, 0}, {10, 0, 0, 0}, 0},
        {"within a second", {10, 0, 0, 120}, {10, 0, 0, 123}, 3},
        {"across midnight", {23, 59, 59, 990}, {0, 0, 0, 15}, 25},
        {"almost a day", {0, 0, 0, 1}, {0, 0, 0, 0}, 86'399'999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunRecord run = Recognize(DrawDigits("66730565", 2, 7, 63), 100, {c.start, c.end});
        EXPECT_EQ(run.result.ElapsedMSec, c.elapsed);
        ASSERT_EQ(run.events.size(), 2u + 8u + 1u);
        EXPECT_EQ(run.events.front(), "clock");
        EXPECT_EQ(run.events[1], "clear");
        EXPECT_EQ(run.events.back(), "clock");  // after the last protocol line
    }
}

// The digits are drawn from column 4 with a pitch of 9, so the accepted positions must be 4, 13
// and 22. A width of 40 gives 36 positions.
TEST(RecognizeLine, HandsItsTableAndVerdictsToATrace)
{
    auto recognizer = SyntheticRecognizer();
    RunLog log;
    RecordingSink sink(log);
    ScriptedClock clock(log, {});
    TScanTrace trace;
    const TLineResult result = RecognizeLine(*recognizer, DrawDigits("305", 4, 9, 40), 100, sink, clock, &trace);
    EXPECT_EQ(result.RecognizedText, "305");
    ASSERT_EQ(trace.Table.size(), static_cast<std::size_t>(ScanTableSize));
    ASSERT_EQ(trace.Verdicts.size(), 37u);  // positions 0..35 and the end mark
    std::string accepted;
    for (std::size_t k = 0; k < trace.Verdicts.size(); ++k)
        if (trace.Verdicts[k] == TPickVerdict::Accepted)
            accepted += std::to_string(k) + ":" + std::to_string(trace.Table[k].Symbol) + " ";
    EXPECT_EQ(accepted, "4:3 13:0 22:5 ");
}

// Both runs share the sink, so 3 lines rather than 11 show that the second run cleared those of
// the first.
TEST(RecognizeLine, EveryRunStartsWithAnEmptyProtocol)
{
    auto recognizer = SyntheticRecognizer();
    RunLog log;
    RecordingSink sink(log);
    ScriptedClock clock(log, {});
    RecognizeLine(*recognizer, DrawDigits("66730565", 2, 7, 63), 100, sink, clock);
    const TLineResult second = RecognizeLine(*recognizer, DrawDigits("123", 5, 8, 63), 100, sink, clock);
    EXPECT_EQ(second.RecognizedText, "123");
    EXPECT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "clear"), 2);
}

} // namespace
