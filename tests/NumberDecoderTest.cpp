/*
 * Checks DecodeNumber on hand-made strips, on random ones and on the shipped captures. Each test
 * obtains a table of distances from positions to digit templates, decodes it and hands the result
 * to ExpectSoundDecoding, which works out spacing, check digits and costs anew from the table;
 * then come the test's own expectations. For small strips a search through every placement
 * supplies the least costs to compare with. The spacing given to the checks must be the one the
 * decoder used, or the costs will not agree.
 */
#include "decoder/NumberDecoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/LineScanner.h"
#include "engine/WagonNumber.h"
#include "platform/BmpFile.h"

namespace {

// Hand-made strips: a digit's distance to its own template, and to every other one
// (and the distance of a position between digits to every template).
constexpr std::int32_t Sharp = 10;
constexpr std::int32_t Blurred = 100;

// All templates are equally far at all positions, so no digit is preferred until Draw lowers some
// entries. Zero positions give an empty table.
TDistanceTable BlurredStrip(std::int32_t positions, std::int32_t distance = Blurred)
{
    TDistanceTable table(static_cast<std::size_t>(positions));
    for (TTemplateDistances& at : table)
        std::fill(std::begin(at.Of), std::end(at.Of), distance);
    return table;
}

// The digits drawn at the positions: each at `distance` from its own template.
void Draw(TDistanceTable& table, const std::string& digits, const std::vector<std::int32_t>& at,
          std::int32_t distance = Sharp)
{
    for (std::size_t i = 0; i < digits.size(); ++i)
        table[static_cast<std::size_t>(at[i])].Of[digits[i] - '0'] = distance;
}

// The last digit stands at first + 7 * pitch, and the strip needs one position more: Spaced(0, 5)
// ends at 35 and just fits into 36.
std::vector<std::int32_t> Spaced(std::int32_t first, std::int32_t pitch)
{
    std::vector<std::int32_t> at;
    for (int i = 0; i < DecodedDigits; ++i)
        at.push_back(first + i * pitch);
    return at;
}

std::vector<std::int32_t> PositionsOf(const TDecodedReading& reading)
{
    return {reading.Positions.begin(), reading.Positions.end()};
}

// What a reading costs by the decoder's scoring, worked out from the table.
double CostOf(const TDecodedReading& reading, const TDistanceTable& table, const TDigitSpacing& spacing)
{
    // The mean of each position's nearest distance, capped at NoDistance and no less than 1, is
    // the unit for misfits. With 8 digits at 10 and 51 positions at 100 it is 5180 / 59, about
    // 87.8, so a sharp digit costs about 0.11 and a blurred one about 1.14. The table must not be
    // empty.
    double typical = 0;
    for (const TTemplateDistances& at : table)
        typical += std::min(*std::min_element(std::begin(at.Of), std::end(at.Of)), NoDistance);
    typical = std::max(1.0, typical / static_cast<double>(table.size()));
    double cost = 0;
    for (int i = 0; i < DecodedDigits; ++i) {
        const TTemplateDistances& at = table[static_cast<std::size_t>(reading.Positions[i])];
        cost += std::min(at.Of[reading.Text[static_cast<std::size_t>(i)] - '0'], NoDistance) / typical;
        if (i > 0) {
            // A gap costs by the square of its departure from the pitch: with pitch 7.5 and weight
            // 0.05, a gap of 7 or 8 adds 0.0125.
            const double off = reading.Positions[i] - reading.Positions[i - 1] - spacing.Pitch;
            cost += spacing.GapWeight * off * off;
        }
    }
    return cost;
}

::testing::AssertionResult SoundReading(const TDecodedReading& reading, const TDistanceTable& table,
                                        const TDigitSpacing& spacing)
{
    // Length, digits and positions are checked before the cost, because CostOf uses them as
    // indexes.
    if (reading.Text.size() != DecodedDigits ||
        !std::all_of(reading.Text.begin(), reading.Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return ::testing::AssertionFailure() << "text \"" << reading.Text << "\"";
    for (int i = 0; i < DecodedDigits; ++i)
        if (reading.Positions[i] < 0 || reading.Positions[i] >= static_cast<std::int32_t>(table.size()))
            return ::testing::AssertionFailure() << "digit " << i << " at " << reading.Positions[i];
    for (int i = 1; i < DecodedDigits; ++i) {
        const std::int64_t gap = std::int64_t{reading.Positions[i]} - reading.Positions[i - 1];
        if (gap < spacing.MinGap || gap > spacing.MaxGap)
            return ::testing::AssertionFailure() << "gap " << gap << " before digit " << i;
    }
    const double cost = CostOf(reading, table, spacing);
    // The negated comparison makes a NaN cost fail as well. The tolerance is relative once the
    // cost exceeds 1.
    if (!(std::abs(reading.Cost - cost) <= 1e-9 * std::max(1.0, std::abs(cost))))
        return ::testing::AssertionFailure() << "cost " << reading.Cost << " for " << cost;
    return ::testing::AssertionSuccess();
}

// What every decoding keeps: readings that lie in the table, spaced as allowed and
// costing what their digits and gaps cost; Best and the runner-up distinct texts whose
// check digit holds, the runner-up no fitter, the unchecked reading no less fit.
void ExpectSoundDecoding(const TDecoding& decoding, const TDistanceTable& table, const TDigitSpacing& spacing)
{
    // An empty best text means that no reading fits. The other two must then be empty too, and
    // there are no digits or positions for the checks below.
    if (decoding.Best.Text.empty()) {
        EXPECT_EQ(decoding.RunnerUp.Text, "");
        EXPECT_EQ(decoding.Unchecked.Text, "");
        return;
    }
    EXPECT_TRUE(SoundReading(decoding.Best, table, spacing)) << "best";
    EXPECT_TRUE(SoundReading(decoding.RunnerUp, table, spacing)) << "runner-up";
    EXPECT_TRUE(SoundReading(decoding.Unchecked, table, spacing)) << "unchecked";
    EXPECT_TRUE(HasValidCheckDigit(decoding.Best.Text)) << decoding.Best.Text;
    EXPECT_TRUE(HasValidCheckDigit(decoding.RunnerUp.Text)) << decoding.RunnerUp.Text;
    EXPECT_NE(decoding.RunnerUp.Text, decoding.Best.Text);
    EXPECT_GE(decoding.RunnerUp.Cost, decoding.Best.Cost);
    // Leaving out the check digit only widens the choice, so the unchecked reading may be cheaper
    // but not dearer.
    EXPECT_LE(decoding.Unchecked.Cost, decoding.Best.Cost);
    EXPECT_EQ(decoding.Clear(), decoding.Best.Text == decoding.Unchecked.Text);
    EXPECT_GE(decoding.Margin, 0);
    EXPECT_LE(decoding.Margin, MaxDecodingMargin);
}

TEST(DecodeNumber, ReadsEightClearDigitsWhereTheyStand)
{
    struct Case {
        const char* name;
        const char* number;
        std::int32_t positions;
        std::vector<std::int32_t> at;
    } const cases[] = {
        {"pitch 7 and 8 in turn", "66730565", 59, {2, 9, 17, 24, 32, 39, 47, 54}},
        {"pitch 7 from the first position", "12345674", 59, Spaced(0, 7)},
        {"pitch 8 up to the last position", "90817263", 59, Spaced(2, 8)},
        {"the least gap, filling the strip", "55555551", 36, Spaced(0, 5)},
        {"the greatest gap", "31415920", 80, Spaced(1, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Best has to satisfy the check digit, so a case with a mistyped number could never pass;
        // this stops it before the decoder gets the blame.
        ASSERT_TRUE(HasValidCheckDigit(c.number));
        TDistanceTable table = BlurredStrip(c.positions);
        Draw(table, c.number, c.at);
        const TDecoding decoding = DecodeNumber(table);
        ExpectSoundDecoding(decoding, table, {});
        EXPECT_EQ(decoding.Best.Text, c.number);
        EXPECT_EQ(PositionsOf(decoding.Best), c.at);
        EXPECT_TRUE(decoding.Clear());
    }
}

// At position 24, the fourth digit, the 8 is at distance 9 and the 3 at 10. By nearness alone
// 66780565 wins, but its check digit fails, and the decoder must return to the slightly dearer
// 66730565.
TEST(DecodeNumber, TheCheckDigitOverrulesAWrongNearestTemplate)
{
    const std::vector<std::int32_t> at = {2, 9, 17, 24, 32, 39, 47, 54};
    TDistanceTable table = BlurredStrip(59);
    Draw(table, "66730565", at);
    table[24].Of[8] = Sharp - 1;  // the 3 looks a little more like an 8
    const TDecoding decoding = DecodeNumber(table);
    ExpectSoundDecoding(decoding, table, {});
    EXPECT_EQ(decoding.Unchecked.Text, "66780565");
    EXPECT_EQ(decoding.Best.Text, "66730565");
    EXPECT_EQ(PositionsOf(decoding.Best), at);
    EXPECT_LT(decoding.Unchecked.Cost, decoding.Best.Cost);
    EXPECT_FALSE(decoding.Clear());
}

// Eight positions, eight digits: the spacing costs nothing and the digits' misfits
// are their distances over the typical nearest one.
TEST(DecodeNumber, MarginIsHowMuchWorseTheRunnerUpFits)
{
    // Gaps fixed at 1 leave a strip of 8 positions a single placement, so only the digits can
    // differ between readings.
    const TDigitSpacing packed{1, 1, 1.0, 0.05};
    struct Case {
        const char* name;
        std::int32_t sharp;
        std::int32_t blurred;
        const char* alsoDrawn;  // a second reading drawn over the first, '-' for none
        // How much more the runner-up costs, in per cent of Best: (26 - 8) / 8 gives 225. A second
        // reading that also costs 8 gives 0, and larger values end at MaxDecodingMargin.
        double margin;
    } const cases[] = {
        // Best costs 8 times 1; the runner-up changes two digits to 10 each: 26.
        {"two digits changed", Sharp, Blurred, "--------", 225},
        {"a second reading as sharp", Sharp, Blurred, "---4---4", 0},
        {"a runner-up far behind", 1, 1'000, "--------", MaxDecodingMargin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDistanceTable table = BlurredStrip(DecodedDigits, c.blurred);
        Draw(table, "66730565", Spaced(0, 1), c.sharp);
        // The second reading is 66740564: the fourth and the last digit change together, so that
        // its check digit holds too.
        for (int i = 0; i < DecodedDigits; ++i)
            if (c.alsoDrawn[i] != '-')
                table[static_cast<std::size_t>(i)].Of[c.alsoDrawn[i] - '0'] = c.sharp;
        const TDecoding decoding = DecodeNumber(table, packed);
        ExpectSoundDecoding(decoding, table, packed);
        EXPECT_DOUBLE_EQ(decoding.Margin, c.margin);
    }
}

TEST(DecodeNumber, KeepsEveryGapWithinTheSpacing)
{
    struct Case {
        const char* name;
        TDigitSpacing spacing;
        std::int32_t drawnPitch;  // of clear digits drawn in a strip of 90 positions
        // A reading exists wherever eight positions fit the limits, even if the drawn digits do
        // not: blurred positions then take their place. None fit when the least gap exceeds the
        // greatest, or when seven gaps of 13 need 92 positions and the strip has 90.
        bool reads;
    } const cases[] = {
        {"the usual spacing", {}, 7, true},
        {"digits drawn closer than the least gap", {}, 4, true},
        {"digits drawn farther than the greatest gap", {}, 12, true},
        {"a narrow range of gaps", {6, 7, 6.5, 0.05}, 8, true},
        {"gaps that must all be equal", {9, 9, 9.0, 0.05}, 7, true},
        {"no weight on the spacing", {5, 11, 7.5, 0}, 7, true},
        {"digits that may share a position", {0, 2, 1.0, 0.05}, 7, true},
        {"digits that may step back", {-3, 2, 0.0, 0.05}, 7, true},
        {"every gap allowed", {INT_MIN, INT_MAX, 7.5, 0.05}, 7, true},
        {"a greatest gap below the least", {6, 5, 7.5, 0.05}, 7, false},
        {"gaps too wide for the strip", {13, INT_MAX, 13.0, 0.05}, 7, false},
        {"gaps far too wide", {INT_MAX, INT_MAX, 7.5, 0.05}, 7, false},
    };
    // The fixed seed repeats the strips from run to run. One generator serves all cases, so adding
    // or moving a case changes the strips of those after it.
    std::mt19937 random(5003);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDistanceTable drawn = BlurredStrip(90);
        Draw(drawn, "66730565", Spaced(3, c.drawnPitch));
        const TDecoding decoding = DecodeNumber(drawn, c.spacing);
        ExpectSoundDecoding(decoding, drawn, c.spacing);
        EXPECT_EQ(!decoding.Best.Text.empty(), c.reads);
        for (int trial = 0; trial < 20; ++trial) {
            // Some strips are too short on purpose: with a least gap of 5, fewer than 36 positions
            // give no reading, and the texts must then be empty.
            TDistanceTable noise(static_cast<std::size_t>(std::uniform_int_distribution<int>(20, 90)(random)));
            for (TTemplateDistances& at : noise)
                for (std::int32_t& distance : at.Of)
                    distance = std::uniform_int_distribution<std::int32_t>(1, 300)(random);
            SCOPED_TRACE("random strip " + std::to_string(trial));
            ExpectSoundDecoding(DecodeNumber(noise, c.spacing), noise, c.spacing);
        }
    }
}

// The fittest readings of a small strip, worked out by trying every placement of the
// digits and, for each, every digit at each position, one position at a time. The
// distances count as misfits: the strips' typical nearest distance is 1.
struct TFittestCosts {
    double Best = INFINITY;       // check digit holding
    double RunnerUp = INFINITY;   // check digit holding, text other than the avoided one
    double Unchecked = INFINITY;
};

using TPlacement = std::array<std::int32_t, DecodedDigits>;

TFittestCosts FittestDigitsAt(const TPlacement& at, const TDistanceTable& table, const TDigitSpacing& spacing,
                              const std::string& avoided)
{
    double gaps = 0;
    for (int i = 1; i < DecodedDigits; ++i) {
        const double off = at[i] - at[i - 1] - spacing.Pitch;
        gaps += spacing.GapWeight * off * off;
    }
    // [check sum][whether the digits so far differ from the avoided text]
    double fittest[10][2];
    // Infinity marks a state that no digits have reached; only the start, with sum 0 and no
    // difference, costs nothing.
    std::fill(&fittest[0][0], &fittest[0][0] + 20, INFINITY);
    fittest[0][0] = 0;
    double nearest = 0;
    for (int i = 0; i < DecodedDigits; ++i) {
        const TTemplateDistances& distances = table[static_cast<std::size_t>(at[i])];
        nearest += *std::min_element(std::begin(distances.Of), std::end(distances.Of));
        const bool checkDigit = i == DecodedDigits - 1;
        double next[10][2];
        std::fill(&next[0][0], &next[0][0] + 20, INFINITY);
        for (int sum = 0; sum < 10; ++sum)
            for (int differs = 0; differs < 2; ++differs)
                for (int k = 0; k < 10; ++k) {
                    // The last digit must bring the sum to a multiple of 10: if the first seven
                    // leave 5, only k = 5 passes. Such endings are all stored under sum 0, where
                    // the return statement looks for them.
                    if (checkDigit && (sum + k) % 10 != 0)
                        continue;
                    const int nextSum = checkDigit ? 0 : (sum + CheckSumTerm(i, k)) % 10;
                    // The mark stays set once a digit differs, so in the end column 1 holds only
                    // texts other than the avoided one.
                    const int nextDiffers = differs || avoided[static_cast<std::size_t>(i)] - '0' != k;
                    next[nextSum][nextDiffers] =
                        std::min(next[nextSum][nextDiffers], fittest[sum][differs] + distances.Of[k]);
                }
        std::copy(&next[0][0], &next[0][0] + 20, &fittest[0][0]);
    }
    // The best reading may be the avoided text itself, hence the smaller of both columns; the
    // runner-up uses column 1 alone.
    return {std::min(fittest[0][0], fittest[0][1]) + gaps, fittest[0][1] + gaps, nearest + gaps};
}

// Digits `placed` up to digit i are placed; places the rest every way the spacing allows.
void PlaceTheRest(TPlacement& placed, int i, const TDistanceTable& table, const TDigitSpacing& spacing,
                  const std::string& avoided, TFittestCosts& costs)
{
    if (i == DecodedDigits) {
        const TFittestCosts here = FittestDigitsAt(placed, table, spacing, avoided);
        costs.Best = std::min(costs.Best, here.Best);
        costs.RunnerUp = std::min(costs.RunnerUp, here.RunnerUp);
        costs.Unchecked = std::min(costs.Unchecked, here.Unchecked);
        return;
    }
    const auto positions = static_cast<std::int32_t>(table.size());
    // The first digit may stand anywhere, a later one MinGap to MaxGap after its predecessor: with
    // gaps of 1 to 3, a digit at 4 in 13 positions is followed by one at 5, 6 or 7. Only the upper
    // end is cut to the strip, so MinGap must not be negative.
    const std::int32_t first = i == 0 ? 0 : placed[i - 1] + spacing.MinGap;
    const std::int32_t last = i == 0 ? positions - 1 : std::min(positions - 1, placed[i - 1] + spacing.MaxGap);
    // The array entry itself is the loop counter, which works because deeper calls write only
    // later entries. Where nothing fits, the loop does not run and the costs stay as they were.
    for (placed[i] = first; placed[i] <= last; ++placed[i])
        PlaceTheRest(placed, i + 1, table, spacing, avoided, costs);
}

// On strips whose nearest distance is 1 everywhere, so that the misfits are the distances.
TEST(DecodeNumber, FindsTheFittestReadingsThatTryingEveryPlacementFinds)
{
    // Small gaps and short strips keep the search feasible: at most 13 starts times 3^7 = 2187
    // choices of gaps. A strip of 8 positions has exactly one placement.
    const TDigitSpacing spacing{1, 3, 2.0, 0.4};
    std::mt19937 random(5011);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        TDistanceTable table(static_cast<std::size_t>(std::uniform_int_distribution<int>(8, 13)(random)));
        for (TTemplateDistances& at : table) {
            // Even trials draw from 1 to 4, which gives many equal distances; odd ones spread up
            // to 40.
            for (std::int32_t& distance : at.Of)
                distance = std::uniform_int_distribution<std::int32_t>(1, trial % 2 == 0 ? 4 : 40)(random);
            // No distance is below 1 and one at each position is exactly 1, so the decoder's
            // typical distance is 1 and both sides count in the same unit.
            at.Of[std::uniform_int_distribution<int>(0, 9)(random)] = 1;
        }
        const TDecoding decoding = DecodeNumber(table, spacing);
        ExpectSoundDecoding(decoding, table, spacing);
        // The search reads this text digit by digit as the one to avoid, so it must not start with
        // an empty one.
        ASSERT_FALSE(decoding.Best.Text.empty());
        TPlacement placed{};
        TFittestCosts tried;
        PlaceTheRest(placed, 0, table, spacing, decoding.Best.Text, tried);
        EXPECT_NEAR(decoding.Best.Cost, tried.Best, 1e-9);
        EXPECT_NEAR(decoding.RunnerUp.Cost, tried.RunnerUp, 1e-9);
        EXPECT_NEAR(decoding.Unchecked.Cost, tried.Unchecked, 1e-9);
    }
}

// Eight digits need 1 + 7 * least gap positions: 36 for a gap of 5 and 8 for a gap of 1. One
// position fewer gives no reading.
TEST(DecodeNumber, AStripTooShortForEightDigitsGivesNoReading)
{
    struct Case {
        std::int32_t positions;
        TDigitSpacing spacing;
        bool reads;
    } const cases[] = {
        {0, {}, false},  {1, {}, false}, {35, {}, false}, {36, {}, true},
        {7, {1, 1, 1.0, 0.05}, false},  {8, {1, 1, 1.0, 0.05}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.positions) + " positions, least gap " + std::to_string(c.spacing.MinGap));
        const TDistanceTable table = BlurredStrip(c.positions);
        const TDecoding decoding = DecodeNumber(table, c.spacing);
        ExpectSoundDecoding(decoding, table, c.spacing);
        EXPECT_EQ(!decoding.Best.Text.empty(), c.reads);
        if (!c.reads) {
            EXPECT_EQ(decoding.Margin, 0.0);
        }
    }
}

// The cap at NoDistance keeps the costs finite even for a strip full of INT_MAX. Where nothing is
// drawn all digits cost the same, so the text is left open and only the soundness of the readings
// is checked.
TEST(DecodeNumber, DistancesOfNoDistanceAndBeyondCostAsNoDistance)
{
    struct Case {
        const char* name;
        std::int32_t blurred;
        bool drawn;  // the test number drawn sharp over it
    } const cases[] = {
        {"no template compared anywhere", NoDistance, false},
        {"the greatest distance everywhere", INT_MAX, false},
        {"clear digits among the greatest distances", INT_MAX, true},
        {"clear digits among no distance", NoDistance, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDistanceTable table = BlurredStrip(59, c.blurred);
        if (c.drawn)
            Draw(table, "66730565", Spaced(2, 7));
        const TDecoding decoding = DecodeNumber(table);
        ExpectSoundDecoding(decoding, table, {});
        ASSERT_FALSE(decoding.Best.Text.empty());
        EXPECT_TRUE(std::isfinite(decoding.Best.Cost));
        EXPECT_TRUE(std::isfinite(decoding.RunnerUp.Cost));
        if (c.drawn) {
            EXPECT_EQ(decoding.Best.Text, "66730565");
        }
    }
}

// The whole path from picture to number, on the shipped captures and base.
TEST(DecodeNumber, ReadsTheShippedCaptures)
{
    auto recognizer = std::make_unique<TSymbolRecognizer>();
    // The templates have to be loaded before ScanDistances can measure the captures against them.
    LoadSymbolBase(*recognizer, RAILNUM_DATA_DIR "/baza.dat");
    int read = 0;
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cap%03d.bmp", n);
        const TDistanceTable table = ScanDistances(*recognizer, LoadBmpFile(RAILNUM_DATA_DIR + std::string(name)));
        const TDecoding decoding = DecodeNumber(table);
        SCOPED_TRACE(name);
        ExpectSoundDecoding(decoding, table, {});
        read += decoding.Best.Text == TestNumber;
    }
    // One of the twenty captures may be misread, but its decoding must still be sound.
    EXPECT_GE(read, 19);
}

} // namespace
