#include "PngWriter.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "PngRead.h"

namespace {

const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(PngChecksums, MatchPublishedValues)
{
    struct Case {
        const char* name;
        std::string data;
        std::uint32_t crc;
        std::uint32_t adler;
    } const cases[] = {
        {"nothing", "", 0x00000000u, 0x00000001u},
        {"check string", "123456789", 0xCBF43926u, 0x091E01DEu},
        {"Wikipedia", "Wikipedia", 0xADAAC02Eu, 0x11E60398u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Crc32(Bytes(c.data), c.data.size()), c.crc);
        EXPECT_EQ(Adler32(Bytes(c.data), c.data.size()), c.adler);
    }
}

TEST(PngChecksums, ACrcComputedInPiecesIsTheWholeOnes)
{
    const std::string data = "IHDR and some image data";
    const std::uint32_t first = Crc32(Bytes(data), 4);
    EXPECT_EQ(Crc32(Bytes(data) + 4, data.size() - 4, first), Crc32(Bytes(data), data.size()));
}

// Long runs of 255 make the Adler sums wrap many times before each reduction.
TEST(PngChecksums, AdlerSurvivesLongRunsOfHighBytes)
{
    const std::string data(100'000, '\xFF');
    EXPECT_EQ(Adler32(Bytes(data), data.size()), png_read::SlowAdler32(data));
}

TEST(EncodePng, ReadsBackPixelForPixel)
{
    struct Case {
        const char* name;
        int width;
        int height;
        std::size_t blocks;  // stored blocks of at most 65,535 bytes
    } const cases[] = {
        {"one pixel", 1, 1, 1},
        {"a few", 3, 2, 1},
        {"a whole block", 1456, 15, 1},          // (1 + 3 * 1456) * 15 = 65,535
        {"a block and a byte", 21'845, 1, 2},    // 1 + 3 * 21,845 = 65,536
        {"several blocks", 300, 200, 3},
        {"more than one IDAT chunk", 700, 600, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture picture(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture.SetPixel(x, y, RgbColor(static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3),
                                                static_cast<std::uint8_t>(255 - x)));
        const TPngImage png = ReadStoredPng(EncodePng(picture));
        ASSERT_EQ(png.Fault, "");
        EXPECT_EQ(png.Width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(png.Height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(png.Chunks.front(), "IHDR");
        EXPECT_EQ(png.Chunks.back(), "IEND");
        EXPECT_EQ(png.StoredBlocks, c.blocks);
        bool same = true;
        for (int y = 0; y < c.height && same; ++y)
            for (int x = 0; x < c.width && same; ++x)
                same = png.Pixel(x, y) == picture.Pixel(x, y);
        EXPECT_TRUE(same);
    }
}

TEST(EncodePng, SplitsLargeImageDataIntoSeveralChunks)
{
    const TPngImage png = ReadStoredPng(EncodePng(TPicture(700, 600, RgbColor(1, 2, 3))));
    ASSERT_EQ(png.Fault, "");
    EXPECT_EQ(png.Chunks, (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
}

TEST(EncodePng, DropsTheTopByte)
{
    TPicture picture(1, 1, 0xAB332211u);
    const TPngImage png = ReadStoredPng(EncodePng(picture));
    ASSERT_EQ(png.Fault, "");
    EXPECT_EQ(png.Pixel(0, 0), RgbColor(0x11, 0x22, 0x33));
}

TEST(EncodePng, RefusesAPictureWithoutPixels)
{
    EXPECT_THROW(EncodePng(TPicture()), std::invalid_argument);
    EXPECT_THROW(EncodePng(TPicture(5, 0)), std::invalid_argument);
}

} // namespace
