/*
 * Checks the template distances that a scan of a picture gives against two other routes to the
 * same result: capturing and rating each window position by itself, and scanning the picture
 * straight to symbols and confidences. Each fixture pairs a picture with a symbol base, and both
 * tests run every fixture with each matcher listed. Each route works on its own copy of the base,
 * which the fixtures share and hold const.
 */
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MatcherComparison.h"

#include "SyntheticDigits.h"
#include "engine/LineScanner.h"
#include "platform/BmpFile.h"

namespace {

// A matcher missing from this list goes untried, and both tests still pass.
constexpr TMatcher EveryMatcher[] = {TMatcher::Reference, TMatcher::Fast, TMatcher::Batched, TMatcher::BatchedBaseline};

// A workspace and a picture to scan.
struct TScanFixture {
    std::string Name;
    std::shared_ptr<const TSymbolRecognizer> Base;
    TPicture Picture;
};

std::shared_ptr<const TSymbolRecognizer> ShippedBase()
{
    auto base = std::make_shared<TSymbolRecognizer>();
    LoadSymbolBase(*base, RAILNUM_DATA_DIR "/baza.dat");
    return base;
}

// The synthetic templates with the fields a damaged base file may hold: widths and
// heights out of range, intensities no picture gives, and a column offset left over.
std::shared_ptr<const TSymbolRecognizer> DamagedBase()
{
    auto base = std::make_shared<TSymbolRecognizer>();
    LoadSyntheticBase(*base);
    base->Templates[0].Width = 60;
    base->Templates[1].Width = -4;
    base->Templates[2].Height = 40;
    base->Templates[3].Height = -1;
    base->Templates[4].Width = 0;
    // At the ends of int a difference no longer fits in an int: 10 - INT_MIN is one such.
    base->Templates[5].Columns[2].fill(INT_MAX);
    base->Templates[6].Columns[0].fill(INT_MIN);
    base->Templates[7].Columns[3][5] = -1'000;
    base->Templates[8].Width = SymbolColumns;
    base->ColumnOffset = 2;
    return base;
}

// The same seed gives the same picture on every platform: the standard fixes the sequence of
// std::mt19937, and no distribution, whose results may vary between libraries, stands between. The
// mask keeps the low 24 bits.
TPicture RandomPixels(std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    TPicture picture(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            picture.SetPixel(x, y, random() & 0xFFFFFF);
    return picture;
}

// The last two pictures stand on either side of the narrowest that can be scanned: 5 pixels wide
// for one window position, 4 for none, where the table has to come out empty.
std::vector<TScanFixture> Fixtures()
{
    const auto shipped = ShippedBase();
    const auto damaged = DamagedBase();
    return {
        {"a shipped capture", shipped, LoadBmpFile(RAILNUM_DATA_DIR "/cap001.bmp")},
        {"random pixels", shipped, RandomPixels(63, 18, 5101)},
        {"random pixels, damaged base", damaged, RandomPixels(63, 18, 5102)},
        {"random pixels over many batches, damaged base", damaged, RandomPixels(150, 34, 5103)},
        {"random pixels of few rows, damaged base", damaged, RandomPixels(40, 3, 5104)},
        {"one window position", damaged, RandomPixels(5, 18, 5105)},
        {"too narrow for a window position", damaged, RandomPixels(4, 18, 5106)},
    };
}

TEST(ScanDistances, GivesWhatCapturingEachWindowRates)
{
    for (const TScanFixture& fixture : Fixtures())
        for (const TMatcher matcher : EveryMatcher) {
            SCOPED_TRACE(fixture.Name + ", " + MatcherName(matcher));
            auto scanned = std::make_unique<TSymbolRecognizer>(*fixture.Base);
            const TDistanceTable distances = ScanDistances(*scanned, fixture.Picture, matcher);
            // The loop below runs over the positions the table has, so without this check a table
            // cut short would pass.
            ASSERT_EQ(distances.size(), static_cast<std::size_t>(ScanPositions(fixture.Picture.Width())));
            auto captured = std::make_unique<TSymbolRecognizer>(*fixture.Base);
            for (std::int32_t p = 0; p < static_cast<std::int32_t>(distances.size()); ++p) {
                CaptureWindow(*captured, fixture.Picture, p, p + ScanWindowWidth);
                const TTemplateDistances expected = WindowDistances(*captured, matcher);
                for (int k = 0; k < SymbolCount; ++k)
                    ASSERT_EQ(distances[static_cast<std::size_t>(p)].Of[k], expected.Of[k])
                        << "position " << p << ", template " << k;
            }
        }
}

// Distances turned into a table by ScanTableOf have to equal the table ScanPicture fills, entry by
// entry. The two workspaces must match as well, so that code which reads the workspace afterwards
// may follow either route.
TEST(ScanDistances, TheirTableAndWorkspaceAreWhatScanPictureLeaves)
{
    for (const TScanFixture& fixture : Fixtures())
        for (const TMatcher matcher : EveryMatcher) {
            SCOPED_TRACE(fixture.Name + ", " + MatcherName(matcher));
            const std::int32_t width = fixture.Picture.Width();
            auto scanned = std::make_unique<TSymbolRecognizer>(*fixture.Base);
            const TScanTable fromDistances = ScanTableOf(ScanDistances(*scanned, fixture.Picture, matcher), width);
            auto pictureScanned = std::make_unique<TSymbolRecognizer>(*fixture.Base);
            TScanTable filled = MakeScanTable(width);
            ScanPicture(*pictureScanned, fixture.Picture, filled, matcher);
            ASSERT_EQ(fromDistances.size(), filled.size());
            for (std::size_t p = 0; p < filled.size(); ++p) {
                ASSERT_EQ(fromDistances[p].Symbol, filled[p].Symbol) << "position " << p;
                ASSERT_EQ(fromDistances[p].Confidence, filled[p].Confidence) << "position " << p;
            }
            EXPECT_TRUE(SameWorkspace(*scanned, *pictureScanned));
        }
}

} // namespace
