#include "engine/FastMatch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MatcherComparison.h"

#include "SyntheticDigits.h"
#include "engine/AlignmentSearch.h"
#include "engine/LineScanner.h"
#include "engine/OffsetPaths.h"

namespace {

// Columns of many kinds: plain intensities, an image that is the template moved and
// brightened (so that the searches travel), large differences past the cut-off, and
// the values a damaged base may hold.
class ColumnSource {
public:
    explicit ColumnSource(std::uint32_t seed) : random_(seed) {}

    std::int32_t Intensity(int kind)
    {
        switch (kind) {
        case 0:
            return Between(0, 255);
        case 1:
            return Between(-2'000, 2'000);
        default: {
            static const std::int32_t extremes[] = {INT_MIN, INT_MAX, -1, 0, 255, 256, 999, 1000, -1000, 1 << 24,
                                                    -(1 << 24), (1 << 24) - 1};
            return Between(0, 4) == 0 ? extremes[Between(0, 11)] : Between(0, 255);
        }
        }
    }

    void Pair(TColumn& templateColumn, TColumn& imageColumn, std::int32_t& count)
    {
        const int kind = Between(0, 9);
        count = Between(0, 12) == 0 ? Between(-3, 30) : Between(1, 27);
        const int valueKind = kind < 7 ? 0 : kind - 7;
        for (int y = 0; y < ColumnRows; ++y) {
            templateColumn[y] = Intensity(valueKind);
            imageColumn[y] = Intensity(valueKind);
        }
        if (kind < 4) {  // the image is the template moved by a few rows and made brighter or darker
            const int shift = Between(-4, 4);
            const int offset = Between(-300, 300);
            for (int y = 0; y < ColumnRows; ++y) {
                const int from = y - shift;
                imageColumn[y] = (from >= 0 && from < ColumnRows ? templateColumn[from] : Between(0, 255)) + offset;
            }
        }
    }

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
    std::mt19937 random_;
};

TEST(MatchColumnFast, AgreesWithTheReferenceOnRandomColumns)
{
    ColumnSource source(20261218);
    for (int trial = 0; trial < 200'000; ++trial) {
        TColumn templateColumn;
        TColumn imageColumn;
        std::int32_t count = 0;
        source.Pair(templateColumn, imageColumn, count);
        const TColumnAlignment fast = MatchColumnFast(templateColumn, imageColumn, count);
        const TColumnAlignment reference = MatchColumnReference(templateColumn, imageColumn, count);
        ASSERT_EQ(fast.Distance, reference.Distance) << "trial " << trial;
        ASSERT_EQ(fast.Shift, reference.Shift) << "trial " << trial;
        ASSERT_EQ(fast.Offset, reference.Offset) << "trial " << trial;
    }
}

// The shift search as its comment tells it, step by step: holds plus, minus and centre,
// evaluates those not held in that order, moves to the strictly smaller neighbour (down
// on a tie) and stops at a minimum or at shift 3. The shared search is written in the
// form every path's lanes can run; this pins it to the rule itself, which the paths
// compared with one another could not notice a change of.
template <class DistanceAt>
std::int32_t SearchShiftStepByStep(DistanceAt&& distanceAt)
{
    std::int32_t s = 0;
    std::int32_t plus = alignment::NotEvaluated;
    std::int32_t minus = alignment::NotEvaluated;
    std::int32_t centre = alignment::NotEvaluated;
    for (;;) {
        if (plus == alignment::NotEvaluated)
            plus = distanceAt(s + 1);
        if (minus == alignment::NotEvaluated)
            minus = distanceAt(s - 1);
        if (centre == alignment::NotEvaluated)
            centre = distanceAt(s);
        if (plus >= centre && minus >= centre)
            return s;
        if (plus < minus) {
            ++s;
            minus = centre;
            centre = plus;
            plus = alignment::NotEvaluated;
        } else {
            --s;
            plus = centre;
            centre = minus;
            minus = alignment::NotEvaluated;
        }
        if (s >= alignment::MaxShift)
            return alignment::MaxShift;
    }
}

// Distances over shifts -40..40: few values, so that ties abound, and now and then a
// long descent.
TEST(ShiftSearch, EvaluatesAndEndsAsItsRuleSays)
{
    std::mt19937 random(31337);
    for (int trial = 0; trial < 200'000; ++trial) {
        std::int32_t distances[81];
        const int values = 1 + static_cast<int>(random() % 6);
        for (std::int32_t& d : distances)
            d = static_cast<std::int32_t>(random() % values);
        if (trial % 3 == 0)
            for (int k = 0; k < 40; ++k)
                distances[k] = k * static_cast<std::int32_t>(random() % 3);
        std::vector<std::int32_t> ruled;
        std::vector<std::int32_t> searched;
        const std::int32_t expected = SearchShiftStepByStep([&](std::int32_t shift) {
            ruled.push_back(shift);
            return distances[shift + 40];
        });
        const std::int32_t found = alignment::SearchShift([&](std::int32_t shift) {
            searched.push_back(shift);
            return distances[shift + 40];
        });
        ASSERT_EQ(found, expected) << "trial " << trial;
        ASSERT_EQ(searched, ruled) << "trial " << trial;
    }
}

// The offset search on the quadratic n x^2 + 2 s x + c ends where the table's path for
// its class does, and evaluates the same least and greatest offsets: for every row count
// and every sum of row differences that intensities 0..255 give (|s| <= 255 n), and a
// little beyond, where the table holds no path.
TEST(OffsetPaths, HoldWhereTheSearchEndsOnEveryQuadraticOfTheirClass)
{
    for (std::int32_t n = 1; n <= ColumnRows; ++n) {
        const std::int64_t widest = std::int64_t{MaxIntensity} * n + 3;
        for (std::int64_t s = -widest; s <= widest; ++s) {
            const std::int32_t index = offset_paths::PathIndex(n, s);
            const bool held = std::abs(2 * s) <= std::int64_t{offset_paths::MaxVertexTwice} * n;
            ASSERT_EQ(index >= 0, held) << "n " << n << ", s " << s;
            if (index < 0)
                continue;
            std::int32_t lowest = 0;
            std::int32_t highest = 0;
            const std::int64_t c = s * s / n + 1;
            const alignment::TOffsetFound found = alignment::SearchOffset([&](std::int32_t x) {
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
                return static_cast<std::int32_t>(n * std::int64_t{x} * x + 2 * s * x + c);
            });
            const offset_paths::TOffsetPath& path = offset_paths::OffsetPaths[static_cast<std::size_t>(index)];
            ASSERT_EQ(found.Offset, path.Offset) << "n " << n << ", s " << s;
            ASSERT_EQ(lowest, path.Lowest) << "n " << n << ", s " << s;
            ASSERT_EQ(highest, path.Highest) << "n " << n << ", s " << s;
        }
    }
}


// Bases and pictures of the darkest and brightest intensities, where distances pass the
// cut-off on the way and the offset search leaves the plain quadratic (a template column
// of 255 over 15 black rows: 975,375 at offset 0, but past 1,000,000 six levels up),
// which the batched matches leave to the pair path; some with fewer picture rows than
// template rows, whose window keeps white rows below.
struct TContrastCase {
    const char* name;
    std::int32_t templateValue;  // -1: each value 0 or 255 at random
    std::int32_t templateHeight;
    std::int32_t pictureValue;   // -1: each pixel 0 or 255 at random
    std::int32_t pictureHeight;
};

TEST(MatchColumnFast, RecognisesExtremeContrastAsTheReferenceDoes)
{
    const TContrastCase cases[] = {
        {"black templates, white picture", 0, 27, 255, 30},
        {"white templates, black picture of 15 rows", 255, 15, 0, 15},
        {"white templates, black picture", 255, 27, 0, 27},
        {"black templates over a short white picture", 0, 20, 255, 10},
        {"random black and white", -1, 27, -1, 30},
        {"random black and white, short picture", -1, 16, -1, 12},
    };
    TDiscardedProtocol sink;
    TFixedClock clock;
    std::mt19937 random(1999);
    const auto pick = [&](std::int32_t value) { return value >= 0 ? value : 255 * static_cast<int>(random() % 2); };
    for (const TContrastCase& c : cases) {
        auto base = std::make_unique<TSymbolRecognizer>();
        for (TSymbolImage& symbol : base->Templates) {
            symbol.Width = 7;
            symbol.Height = c.templateHeight;
            for (TColumn& column : symbol.Columns)
                for (std::int32_t& value : column)
                    value = pick(c.templateValue);
        }
        for (TColumn& column : base->Window.Columns)
            column.fill(MaxIntensity);
        TPicture picture(63, c.pictureHeight);
        for (std::int32_t y = 0; y < c.pictureHeight; ++y)
            for (std::int32_t x = 0; x < 63; ++x) {
                const auto red = static_cast<std::uint8_t>(pick(c.pictureValue));
                picture.SetPixel(x, y, RgbColor(red, red, red));
            }

        auto plainWorkspace = std::make_unique<TSymbolRecognizer>(*base);
        TScanTrace plain;
        const TLineResult plainResult = RecognizeLine(*plainWorkspace, picture, 1, sink, clock, &plain, TMatcher::Reference);
        for (const TMatcher matcher : MatchersComparedWithThePlainOne) {
            SCOPED_TRACE(std::string(c.name) + ", " + MatcherName(matcher));
            auto workspace = std::make_unique<TSymbolRecognizer>(*base);
            TScanTrace trace;
            const TLineResult result = RecognizeLine(*workspace, picture, 1, sink, clock, &trace, matcher);
            EXPECT_EQ(result.RecognizedText, plainResult.RecognizedText);
            for (std::size_t p = 0; p < plain.Table.size(); ++p) {
                ASSERT_EQ(trace.Table[p].Confidence, plain.Table[p].Confidence) << "position " << p;
                ASSERT_EQ(trace.Table[p].Symbol, plain.Table[p].Symbol) << "position " << p;
            }
            EXPECT_TRUE(SameWorkspace(*workspace, *plainWorkspace));
        }
    }
}

// Whole runs on random pictures with random bases, through the classifier and scanner:
// pictures of 0 to 200 columns (several blocks of batched positions) and 1 to 34 rows
// (fewer than a template compares, so that the rows a window keeps below the picture's
// count), a window holding what earlier pictures left there, now and then values no
// picture gives, and now and then a column offset other than 0.
TEST(MatchColumnFast, RecognisesRandomPicturesAsTheReferenceDoes)
{
    TDiscardedProtocol sink;
    TFixedClock clock;

    ColumnSource source(4711);
    for (int trial = 0; trial < 300; ++trial) {
        auto base = std::make_unique<TSymbolRecognizer>();
        if (trial % 3 == 0) {
            LoadSyntheticBase(*base);
        }
        for (int k = 0; k < SymbolCount; ++k) {
            TSymbolImage& symbol = base->Templates[k];
            if (trial % 3 != 0) {
                symbol.Width = source.Between(0, 12);
                symbol.Height = source.Between(0, 29);
            }
            for (int x = 0; x < SymbolColumns; ++x)
                for (int y = 0; y < ColumnRows; ++y)
                    if (trial % 3 != 0 || source.Between(0, 20) == 0)
                        symbol.Columns[x][y] = source.Intensity(trial % 5 == 0 ? 2 : 0);
        }
        for (TColumn& column : base->Window.Columns)
            for (std::int32_t& value : column)
                value = source.Intensity(trial % 4 == 0 ? 2 : 0);
        if (trial % 7 == 0)
            base->ColumnOffset = source.Between(-12, 12);
        std::string digits;
        for (int i = 0; i < 8; ++i)
            digits += static_cast<char>('0' + source.Between(0, 9));
        const std::int32_t width = trial % 10 == 0 ? source.Between(91, 200) : source.Between(0, 90);
        TPicture picture = DrawDigits(digits, source.Between(0, 4), source.Between(6, 9), width, source.Between(1, 34));
        for (int i = 0; i < 40; ++i)
            picture.SetPixel(source.Between(0, 90), source.Between(0, 34),
                             static_cast<std::uint32_t>(source.Between(0, 0xFFFFFF)));

        const std::int32_t threshold = source.Between(1, 200);
        auto plainWorkspace = std::make_unique<TSymbolRecognizer>(*base);
        TScanTrace plain;
        const TLineResult plainResult =
            RecognizeLine(*plainWorkspace, picture, threshold, sink, clock, &plain, TMatcher::Reference);
        for (const TMatcher matcher : MatchersComparedWithThePlainOne) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", " + MatcherName(matcher));
            auto workspace = std::make_unique<TSymbolRecognizer>(*base);
            TScanTrace trace;
            const TLineResult result = RecognizeLine(*workspace, picture, threshold, sink, clock, &trace, matcher);
            ASSERT_EQ(result.RecognizedText, plainResult.RecognizedText);
            ASSERT_EQ(trace.Table.size(), plain.Table.size());
            for (std::size_t p = 0; p < plain.Table.size(); ++p) {
                ASSERT_EQ(trace.Table[p].Confidence, plain.Table[p].Confidence) << "position " << p;
                ASSERT_EQ(trace.Table[p].Symbol, plain.Table[p].Symbol) << "position " << p;
            }
            ASSERT_TRUE(SameWorkspace(*workspace, *plainWorkspace));
        }
    }
}

} // namespace
