/*
 * Checks the alignment of a template column against an image column, using hand-computed cases and
 * random columns. One TColumnMatch carries all the state: the template is set first, which fixes
 * Count and zeroes the alignment, then the image, which is cut to that Count. MatchColumn then
 * searches for Shift and Offset and leaves them in the match, where ColumnDistance reads them to
 * sum the squared row differences.
 */
#include "engine/CompVec.h"

#include <climits>
#include <functional>
#include <random>

#include <gtest/gtest.h>

namespace {

// A column whose row y holds value(y); rows past 18 hold 0.
TColumn MakeColumn(const std::function<std::int32_t(int)>& value, int rows = 18)
{
    // The braces zero the rows the loop leaves out. `rows` must not exceed ColumnRows, as the
    // index is unchecked.
    TColumn column{};
    for (int y = 0; y < rows; ++y)
        column[y] = value(y);
    return column;
}

TColumn Uniform(std::int32_t value)
{
    return MakeColumn([=](int) { return value; });
}

// Rows 0..5 bright, the rest at `rest`, moved down by `down` rows with `above` over it.
TColumn Step(std::int32_t rest, int down, std::int32_t above)
{
    // Step(0, 3, 0) gives 0 in rows 0..2, 250 in rows 3..8 and 0 in rows 9..17.
    return MakeColumn([=](int y) { return y < down ? above : (y - down < 6 ? 250 : rest); });
}

TColumn Alternating(std::int32_t even, std::int32_t odd)
{
    // Two such columns differ equally in every row at shift 0, while a shift of one row pairs even
    // with odd and costs more, so these cases exercise the offset search alone.
    return MakeColumn([=](int y) { return y % 2 == 0 ? even : odd; });
}

TColumnMatch Prepared(const TColumn& templateColumn, const TColumn& imageColumn, std::int32_t count)
{
    TColumnMatch match;
    // Must come before the image, whose rows are kept only up to the Count set here.
    SetTemplateColumn(match, templateColumn, count);
    SetImageColumn(match, imageColumn);
    return match;
}

// A pair of columns with a shift, an offset and a distance: what a match finds, or
// where a distance is taken and what it is.
struct ColumnCase {
    const char* name;
    TColumn templateColumn;
    TColumn imageColumn;
    std::int32_t count;
    std::int32_t shift;
    std::int32_t offset;
    std::int32_t distance;
};

TEST(MatchColumn, FindsTheAlignment)
{
    // Template row y meets image row y + shift, and the offset is added to the template. Moved
    // down 4 but held at shift 3, one row at each end of the bright band differs by 250: 2 *
    // 62,500 = 125,000. Moved down 1, the last row meets a cleared 0, so offset -3 leaves 17 * 9 +
    // 57 * 57 = 3,402. An offset search that would pass its upper bound ends at 0, leaving 18 *
    // 150 * 150 = 405,000.
    const ColumnCase cases[] = {
        {"equal columns", Step(60, 0, 0), Step(60, 0, 0), 18, 0, 0, 0},
        {"count 0: flat distance, offset walks down to -6", Uniform(10), Uniform(200), 0, 0, -6, 0},
        {"negative count", Uniform(10), Uniform(200), -4, 0, -6, 0},
        {"uniform columns climb to -Count", Uniform(100), Uniform(140), 18, -18, -6, 0},
        {"shifted down 3", Step(0, 0, 0), Step(0, 3, 0), 18, 3, 0, 0},
        {"shifted down 4 stops at the bound", Step(0, 0, 0), Step(0, 4, 0), 18, 3, 0, 125'000},
        {"shifted down 1 meets the cleared row", Step(60, 0, 0), Step(60, 1, 60), 18, 1, -3, 3'402},
        {"best offset 150 passes the bound", Alternating(0, 100), Alternating(150, 250), 18, 0, 0, 405'000},
        {"best offset 100 steps from 96 to 102", Alternating(0, 100), Alternating(100, 200), 18, 0, 0, 180'000},
        {"best offset 99", Alternating(0, 100), Alternating(99, 199), 18, 0, 99, 0},
        {"no lower bound on the offset", Alternating(150, 250), Alternating(0, 100), 18, 0, -150, 0},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TColumnMatch match = Prepared(c.templateColumn, c.imageColumn, c.count);
        EXPECT_EQ(MatchColumn(match), c.distance);
        EXPECT_EQ(match.Shift, c.shift);
        EXPECT_EQ(match.Offset, c.offset);
        EXPECT_EQ(GetDistance(match), c.distance);
    }
}

TEST(ColumnDistance, SumsSquaresWithTheCutOff)
{
    // Summing stops once the total exceeds 1,000,000: fifteen rows of 255 squared give 975,375, so
    // the sixteenth is the last one added. A row differing by 1000 or more adds nothing. The
    // INT_MIN image case expects 0 because a difference wrapped to 32 bits would be -1 and give
    // 18.
    const ColumnCase cases[] = {
        {"stops after the 16th row", Uniform(0), Uniform(255), 18, 0, 0, 16 * 65'025},
        {"offset 999 stops after two rows", Step(60, 0, 0), Step(60, 0, 0), 18, 0, 999, 1'996'002},
        {"offset 1000 adds nothing", Step(60, 0, 0), Step(60, 0, 0), 18, 0, 1000, 0},
        {"offset -1000 adds nothing", Step(60, 0, 0), Step(60, 0, 0), 18, 0, -1000, 0},
        {"exactly 1,000,000 goes on; passing it stops",
         MakeColumn([](int y) { return y < 4 ? 250 : (y == 4 ? 1 : 250); }), Uniform(0), 6, 0, 250,
         1'000'000 + 251 * 251},
        {"an upward shift leaves rows out", MakeColumn([](int y) { return y; }), Uniform(0), 3, -2, 0, 4},
        {"a downward shift reads the cleared rows", MakeColumn([](int y) { return y == 17 ? 30 : 0; }),
         MakeColumn([](int y) { return y < 18 ? 0 : 255; }, 30), 18, 3, 0, 900},
        {"rows past the column read 0", MakeColumn([](int y) { return y == 29 ? 7 : 0; }, 30), Uniform(0), 30, 3,
         0, 49},
        {"count 0", Uniform(0), Uniform(255), 0, 2, 50, 0},
        {"template INT_MAX adds nothing", Uniform(INT_MAX), Uniform(0), 18, 0, 0, 0},
        {"template INT_MIN adds nothing", Uniform(INT_MIN), Uniform(255), 18, 0, 0, 0},
        {"INT_MAX plus offset INT_MIN is -1", Uniform(INT_MAX), Uniform(0), 18, 0, INT_MIN, 18},
        {"INT_MIN plus offset INT_MAX is -1", Uniform(INT_MIN), Uniform(0), 18, 0, INT_MAX, 18},
        {"image INT_MIN against a template INT_MAX", Uniform(INT_MAX), Uniform(INT_MIN), 18, 0, 0, 0},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        TColumnMatch match = Prepared(c.templateColumn, c.imageColumn, c.count);
        // Set after Prepared, because SetTemplateColumn puts both back to 0.
        match.Shift = c.shift;
        match.Offset = c.offset;
        EXPECT_EQ(ColumnDistance(match), c.distance);
    }
}

TEST(SetTemplateColumn, ResetsTheAlignmentAndClampsTheCount)
{
    TColumnMatch match;
    match.Shift = 2;
    match.Offset = -40;
    match.Distance = 77;
    // The source goes on past row 11, so row 12 would read 13 if the rows beyond the count were
    // not cleared.
    SetTemplateColumn(match, MakeColumn([](int y) { return y + 1; }, 30), 12);
    EXPECT_EQ(match.Shift, 0);
    EXPECT_EQ(match.Offset, 0);
    EXPECT_EQ(match.Distance, 0);
    EXPECT_EQ(match.Count, 12);
    EXPECT_EQ(match.TemplateColumn[11], 12);
    EXPECT_EQ(match.TemplateColumn[12], 0);

    SetTemplateColumn(match, Uniform(5), 1000);
    EXPECT_EQ(match.Count, 30);
}

TEST(SetImageColumn, TakesCountRowsOfItsOwnColumn)
{
    TColumnMatch match;
    SetTemplateColumn(match, Uniform(0), 30);
    SetImageColumn(match, MakeColumn([](int y) { return 100 + y; }, 30));
    match.Count = 5;
    // Source and destination are the same column, yet rows 0..4 must survive while rows 5..29 are
    // cleared.
    SetImageColumn(match, match.ImageColumn);
    for (int y = 0; y < ColumnRows; ++y)
        EXPECT_EQ(match.ImageColumn[y], y < 5 ? 100 + y : 0) << "row " << y;
}

TEST(MatchColumn, KeepsItsInvariantsOnRandomColumns)
{
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> level(0, 255);
    std::uniform_int_distribution<int> rows(0, 27);
    for (int trial = 0; trial < 20'000; ++trial) {
        TColumn templateColumn;
        TColumn imageColumn;
        for (int y = 0; y < ColumnRows; ++y) {
            templateColumn[y] = level(random);
            imageColumn[y] = level(random);
        }
        const std::int32_t count = rows(random);
        TColumnMatch match = Prepared(templateColumn, imageColumn, count);
        const std::int32_t distance = MatchColumn(match);
        SCOPED_TRACE(trial);
        // At shift -count no row overlaps and the distance is 0, so no further step can be
        // strictly better.
        ASSERT_GE(match.Shift, -std::max(count, 0));
        ASSERT_LE(match.Shift, MaxShift);
        ASSERT_LE(match.Offset, MaxOffset);
        ASSERT_GE(distance, 0);
        // The last row added starts from at most 1,000,000 and adds at most 999 * 999 = 998,001.
        ASSERT_LE(distance, 1'998'001);
        ASSERT_EQ(distance, ColumnDistance(match));
    }
}

} // namespace
