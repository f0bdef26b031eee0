#include "training/CaptureRenderer.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "engine/WagonNumber.h"
#include "platform/BmpWriter.h"

namespace {

namespace fs = std::filesystem;

const fs::path ShippedData = RAILNUM_DATA_DIR;
constexpr std::uint64_t ShippedSeed = 66730565;

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CaptureRendererTest : public ::testing::Test {
protected:
    TDigitFont font{DefaultFontFile};
};

// The shipped pictures are this generator's output; a change to it that would make
// different pictures shows here.
TEST_F(CaptureRendererTest, ReproducesTheShippedCaptures)
{
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "cap%03d.bmp", n);
        SCOPED_TRACE(name);
        const TLabelledPicture capture = MakeCapture(font, ShippedSeed, n, "66730565");
        EXPECT_TRUE(EncodeBmp24(capture.Picture) == FileBytes(ShippedData / name));
    }
}

TEST_F(CaptureRendererTest, ACaptureDependsOnItsSeedAndIndexAlone)
{
    const TLabelledPicture first = MakeCapture(font, 5, 3, "");
    MakeCapture(font, 5, 4, "");
    const TLabelledPicture again = MakeCapture(font, 5, 3, "");
    EXPECT_EQ(first.Number, again.Number);
    EXPECT_TRUE(EncodeBmp24(first.Picture) == EncodeBmp24(again.Picture));
    EXPECT_FALSE(EncodeBmp24(first.Picture) == EncodeBmp24(MakeCapture(font, 6, 3, "").Picture));
}

TEST_F(CaptureRendererTest, RandomNumbersAreWagonNumbers)
{
    std::set<std::string> numbers;
    for (int n = 1; n <= 200; ++n) {
        const TLabelledPicture capture = MakeCapture(font, 77, n, "");
        EXPECT_TRUE(HasValidCheckDigit(capture.Number)) << capture.Number;
        numbers.insert(capture.Number);
    }
    EXPECT_GT(numbers.size(), 190u);
}

TEST_F(CaptureRendererTest, CapturesShowDarkDigitsOnALighterBody)
{
    for (int n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        const TLabelledPicture capture = MakeCapture(font, 9, n, "");
        const TPicture& picture = capture.Picture;
        ASSERT_EQ(picture.Width(), CaptureWidth);
        ASSERT_EQ(picture.Height(), CaptureHeight);
        ASSERT_EQ(capture.DigitStarts.size(), 8u);
        // The body above the digits is lighter than the middle of the first digit's stroke.
        std::uint32_t darkest = 255;
        for (int x = 0; x < 8; ++x)
            darkest = std::min(darkest, picture.Pixel(static_cast<int>(capture.DigitStarts[0]) + x, 8) & 0xFFu);
        EXPECT_LT(darkest + 40, picture.Pixel(30, 0) & 0xFFu);
        EXPECT_GT(capture.DigitStarts[0], 0.5);
        EXPECT_LT(capture.DigitStarts[7] + TemplateWidth, CaptureWidth + 1.5);
    }
}

// A template column without ink matches any window column at distance 0, so every
// column of every rendered template must hold some paint.
TEST_F(CaptureRendererTest, EveryTemplateColumnIsCrossedByInk)
{
    for (char digit = '0'; digit <= '9'; ++digit) {
        const TSymbolImage image = RenderTemplate(font, digit);
        EXPECT_EQ(image.Width, TemplateWidth);
        EXPECT_EQ(image.Height, TemplateHeight);
        for (int x = 0; x < TemplateWidth; ++x) {
            const TColumn& column = image.Columns[x];
            const auto [low, high] = std::minmax_element(column.begin(), column.begin() + TemplateHeight);
            EXPECT_GT(*high - *low, 40) << digit << " column " << x;
        }
        // Round digits reach a fifth of a row above their top; the rows above that are body.
        for (int y = 0; y < static_cast<int>(NominalTopY) - 1; ++y)
            EXPECT_EQ(image.Columns[3][y], 190) << digit << " row " << y << " lies above the digit";
    }
}

} // namespace
