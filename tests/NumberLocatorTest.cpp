#include "reader/NumberLocator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AreaShrink.h"
#include "MaskRuns.h"
#include "Medians.h"
#include "PaintMask.h"
#include "reader/StripMaker.h"
#include "training/CaptureRenderer.h"

namespace {

constexpr double StencilPitchPerHeight = DigitPitch / DigitHeight;

struct TDrawing {
    double Height = 24;        // digit height, pixels
    bool LightOnDark = false;
    double Slant = 0;
    double Blur = 0.7;         // pixels
    bool RibAcross = false;    // a rib of the paint's level along the frame through the digits' middle
};

struct TDrawnLine {
    cv::Mat Frame;
    cv::Rect Ink;  // where the digits are, roughly: from the first digit's pen to the last's advance
};

// A panel of a wagon side, 640 x 480: shaded body, a seam with rivets, sensor noise,
// and, unless `digits` is empty, the digits stencilled at the drawing's height.
TDrawnLine DrawPanel(TDigitFont& font, const std::string& digits, const TDrawing& drawing, std::uint64_t seed)
{
    const cv::Size size(640, 480);
    const float body = drawing.LightOnDark ? 70.0f : 170.0f;
    const float paint = drawing.LightOnDark ? 200.0f : 60.0f;
    cv::RNG rng(seed);
    cv::Mat shading(4, 5, CV_32F), canvas;
    rng.fill(shading, cv::RNG::UNIFORM, -15, 15);
    cv::resize(shading, canvas, size, 0, 0, cv::INTER_CUBIC);
    canvas += body;
    cv::line(canvas, {90, 0}, {90, size.height}, cv::Scalar(body - 45), 2);
    for (int y = 10; y < size.height; y += 40)
        cv::circle(canvas, {100, y}, 4, cv::Scalar(body + 30), -1, cv::LINE_AA);

    TDrawnLine drawn;
    if (!digits.empty()) {
        // The digits at the capture font's own size, then scaled to the height asked.
        const int width = static_cast<int>(std::ceil(DigitPitch * digits.size() + 6));
        std::vector<float> coverage(static_cast<std::size_t>(width) * CaptureHeight, 0.0f);
        for (std::size_t i = 0; i < digits.size(); ++i)
            font.Draw(coverage, width, CaptureHeight, digits[i], NominalStartX + DigitPitch * i, NominalTopY,
                      drawing.Slant);
        const cv::Mat small(CaptureHeight, width, CV_32F, coverage.data());
        const double scale = drawing.Height / DigitHeight;
        cv::Mat large;
        cv::resize(small, large, cv::Size(), scale, scale, cv::INTER_CUBIC);
        const cv::Point at(200, 180);
        // A rib under the paint, as dark as it.
        if (drawing.RibAcross) {
            const int middle = at.y + static_cast<int>((NominalTopY + 0.5 * DigitHeight) * scale);
            cv::line(canvas, {0, middle}, {size.width, middle}, cv::Scalar(paint), 2);
        }
        for (int y = 0; y < large.rows; ++y)
            for (int x = 0; x < large.cols; ++x) {
                const float c = std::clamp(large.at<float>(y, x), 0.0f, 1.0f);
                float& level = canvas.at<float>(at.y + y, at.x + x);
                level += c * (paint - level);
            }
        drawn.Ink = cv::Rect(at.x + static_cast<int>(NominalStartX * scale), at.y + static_cast<int>(NominalTopY * scale),
                             static_cast<int>(DigitPitch * digits.size() * scale), static_cast<int>(drawing.Height));
    }
    if (drawing.Blur > 0)
        cv::GaussianBlur(canvas, canvas, cv::Size(), drawing.Blur);
    cv::Mat noise(size, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 4);
    canvas += noise;
    canvas.convertTo(drawn.Frame, CV_8U);
    return drawn;
}

double OverlapOfUnion(const cv::Rect& a, const cv::Rect& b)
{
    return static_cast<double>((a & b).area()) / (a.area() + b.area() - (a & b).area());
}

class NumberLocatorTest : public ::testing::Test {
protected:
    TDigitFont font{DefaultFontFile};
};

struct TFindCase {
    const char* Name;
    TDrawing Drawing;
};

// The default search finds digits of every height, from a capture's to a photograph's.
const TFindCase FindCases[] = {
    {"dark on light, 11 px", {11, false}},
    {"dark on light, 14 px", {14, false}},
    {"dark on light, 22 px", {22, false}},
    {"dark on light, 40 px", {40, false}},
    {"light on dark, 14 px", {14, true}},
    {"light on dark, 28 px", {28, true}},
    {"light on dark, 40 px", {40, true}},
    {"light on dark, 72 px", {72, true}},
    {"slanted", {24, false, 0.12}},
    {"blurred until the digits touch", {18, false, 0, 1.6}},
    {"crossed by a rib", {26, false, 0, 0.7, true}},
};

TEST_F(NumberLocatorTest, FindsTheLineWithItsGeometry)
{
    for (const TFindCase& c : FindCases) {
        SCOPED_TRACE(c.Name);
        const TDrawnLine drawn = DrawPanel(font, "60958430", c.Drawing, 7);
        const std::vector<TNumberLine> lines = FindNumberLines(drawn.Frame);
        ASSERT_FALSE(lines.empty());
        const TNumberLine& line = lines.front();
        EXPECT_GT(OverlapOfUnion(line.Box, drawn.Ink), 0.7);
        EXPECT_EQ(line.Marks, 8);
        EXPECT_EQ(line.FilledMarks, 8);
        EXPECT_GT(line.Score, 7);
        EXPECT_EQ(line.LightOnDark, c.Drawing.LightOnDark);
        EXPECT_NEAR(line.DigitHeight / c.Drawing.Height, 1, 0.07);
        EXPECT_NEAR(line.Pitch / (StencilPitchPerHeight * c.Drawing.Height), 1, 0.05);
        EXPECT_NEAR(line.Slant, c.Drawing.Slant, 0.04);
        EXPECT_NEAR(line.Tilt, 0, 0.02);
    }
}

// A crop that cuts into the digits at any edge still gives boxes within the frame.
TEST_F(NumberLocatorTest, BoxesLieWithinTheFrameWhenItCutsTheDigits)
{
    const TDrawnLine drawn = DrawPanel(font, "60958430", {28, false}, 7);
    const cv::Rect& ink = drawn.Ink;
    const int cut = 3;  // pixels of the digits the crop leaves out
    const int margin = 40;
    struct Case {
        const char* name;
        cv::Rect crop;
    } const cases[] = {
        {"top", {ink.x - margin, ink.y + cut, ink.width + 2 * margin, ink.height + margin}},
        {"bottom", {ink.x - margin, ink.y - margin, ink.width + 2 * margin, ink.height + margin - cut}},
        {"left", {ink.x + cut, ink.y - margin, ink.width + margin, ink.height + 2 * margin}},
        {"right", {ink.x - margin, ink.y - margin, ink.width + margin - cut, ink.height + 2 * margin}},
        {"all round", {ink.x + cut, ink.y + cut, ink.width - 2 * cut, ink.height - 2 * cut}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat frame = drawn.Frame(c.crop).clone();
        const std::vector<TNumberLine> lines = FindNumberLines(frame);
        for (const TNumberLine& line : lines) {
            EXPECT_EQ(line.Box & cv::Rect(0, 0, frame.cols, frame.rows), line.Box)
                << line.Box << " in " << frame.cols << " x " << frame.rows;
            EXPECT_FALSE(line.Box.empty());
        }
    }
}

// A crop around the digits, whose edges they touch, as a user cuts one from a photo.
TEST_F(NumberLocatorTest, FindsTheLineOfACropTheDigitsFill)
{
    const TDrawnLine drawn = DrawPanel(font, "60958430", {28, false}, 7);
    const cv::Rect crop(drawn.Ink.x - 4, drawn.Ink.y - 1, drawn.Ink.width + 8, drawn.Ink.height + 2);
    const cv::Mat frame = drawn.Frame(crop).clone();
    const std::vector<TNumberLine> lines = FindNumberLines(frame);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().Marks, 8);
    EXPECT_GT(OverlapOfUnion(lines.front().Box, drawn.Ink - crop.tl()), 0.7);
}

TEST_F(NumberLocatorTest, ASevenDigitLineHasSevenMarks)
{
    const TDrawnLine drawn = DrawPanel(font, "4172093", {20, false}, 3);
    const std::vector<TNumberLine> lines = FindNumberLines(drawn.Frame);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().Marks, 7);
}

TEST_F(NumberLocatorTest, APanelWithoutDigitsHasNoLineOfDigits)
{
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light);
        const TDrawnLine drawn = DrawPanel(font, "", {24, light}, 11);
        for (const TNumberLine& line : FindNumberLines(drawn.Frame))
            EXPECT_LT(line.FilledMarks, 4);
    }
}

TEST_F(NumberLocatorTest, DegenerateFramesHaveNoLines)
{
    cv::Mat noise(480, 640, CV_8UC1);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat frames[] = {cv::Mat(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)), cv::Mat(5, 900, CV_8UC1, cv::Scalar(0)),
                              cv::Mat(900, 5, CV_8UC1, cv::Scalar(255)), cv::Mat(3000, 4000, CV_8UC1, cv::Scalar(128))};
    for (const cv::Mat& frame : frames) {
        SCOPED_TRACE(std::to_string(frame.cols) + " x " + std::to_string(frame.rows));
        EXPECT_TRUE(FindNumberLines(frame).empty());
    }
    // Noise may line up a few marks, never eight.
    for (const TNumberLine& line : FindNumberLines(noise))
        EXPECT_LT(line.FilledMarks, 8);
    EXPECT_THROW(FindNumberLines(cv::Mat(20, 20, CV_8UC3)), cv::Exception);
}

// The strip puts the digits where the templates expect them, dark on light at the
// trained levels, whichever the paint's polarity was.
TEST_F(NumberLocatorTest, TheStripHasTheTemplatesGeometryAndLevels)
{
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light);
        const TDrawnLine drawn = DrawPanel(font, "60958430", {30, light}, 7);
        const std::vector<TNumberLine> lines = FindNumberLines(drawn.Frame);
        ASSERT_FALSE(lines.empty());
        const TPicture strip = MakeStrip(drawn.Frame, lines.front());
        ASSERT_EQ(strip.Width(), 63);
        ASSERT_EQ(strip.Height(), StripHeight);
        auto level = [&](int x, int y) { return static_cast<int>(strip.Pixel(x, y) & 0xFF); };
        EXPECT_EQ(strip.Pixel(10, 10) & 0xFF, (strip.Pixel(10, 10) >> 8) & 0xFF);  // grey

        // Rows of ink: those with a pixel as dark as paint.
        std::vector<int> inkRows;
        for (int y = 0; y < StripHeight; ++y) {
            int darkest = 255;
            for (int x = 0; x < strip.Width(); ++x)
                darkest = std::min(darkest, level(x, y));
            if (darkest < (StripPaintLevel + StripBodyLevel) / 2)
                inkRows.push_back(y);
        }
        ASSERT_FALSE(inkRows.empty());
        EXPECT_NEAR(inkRows.front(), StripDigitTop, 1);
        EXPECT_NEAR(inkRows.back(), StripDigitTop + StripDigitHeight - 1, 1);

        // Columns of ink: the first digit's begins near StripInkLeft, the last's ends
        // eight pitches on.
        std::vector<int> inkColumns;
        for (int x = 0; x < strip.Width(); ++x)
            for (int y = StripDigitTop; y < StripDigitTop + StripDigitHeight; ++y)
                if (level(x, y) < (StripPaintLevel + StripBodyLevel) / 2) {
                    inkColumns.push_back(x);
                    break;
                }
        ASSERT_FALSE(inkColumns.empty());
        EXPECT_NEAR(inkColumns.front(), StripInkLeft, 1.5);
        EXPECT_NEAR(inkColumns.back(), StripInkLeft + 7 * StripPitch + StripDigitWidth, 1.5);

        std::vector<int> band;
        for (int y = StripDigitTop; y < StripDigitTop + StripDigitHeight; ++y)
            for (int x = 2; x < 62; ++x)
                band.push_back(level(x, y));
        std::sort(band.begin(), band.end());
        EXPECT_NEAR(band[band.size() / 10], StripPaintLevel, 15);
        EXPECT_NEAR(band[band.size() * 9 / 10], StripBodyLevel, 15);
        EXPECT_NEAR(level(30, 0), StripBodyLevel, 30);
        EXPECT_NEAR(level(30, StripHeight - 1), StripBodyLevel, 30);
    }
}

// A picture of noise, and the same blurred to a smooth one, for checks that a
// rewritten filter gives OpenCV's pixels on rough and on gentle levels alike.
std::array<cv::Mat, 2> NoiseAndItsBlur(cv::RNG& random, cv::Size size, cv::Size kernel, double sigma)
{
    cv::Mat noise(size, CV_8UC1), smooth;
    random.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, smooth, kernel, sigma);
    return {noise, smooth};
}

// The locator's levels shrunk by area are OpenCV's to the last grey level, whatever
// the factor: a level differing by one grey level may show other marks.
TEST(ShrunkByAreaTest, IsOpenCvsAreaResize)
{
    struct TShrinkCase {
        const char* Name;
        cv::Size From, To;
    };
    const TShrinkCase cases[] = {
        {"a camera frame to the first level", {1920, 1080}, {1358, 764}},
        {"two taps a pixel", {300, 200}, {200, 134}},
        {"four taps a pixel", {301, 203}, {120, 80}},
        {"more taps than unrolled", {640, 480}, {101, 77}},
        {"other factors across and down", {333, 250}, {300, 97}},
        {"to one pixel", {57, 31}, {1, 1}},
        {"to one row and one column", {64, 48}, {1, 37}},
        {"by whole factors", {640, 480}, {320, 160}},
        {"the same size", {64, 48}, {64, 48}},
        {"grown", {64, 48}, {100, 70}},
        {"by just over one, with shares too small to count", {641, 481}, {640, 480}},
        {"the same width, one row fewer", {97, 1001}, {97, 1000}},
        {"by just under two", {399, 201}, {200, 101}},
        {"by just over two", {405, 203}, {200, 100}},
        {"by just under and over three", {299, 301}, {100, 100}},
        {"one source row", {257, 1}, {100, 1}},
        {"one source column", {1, 257}, {1, 100}},
        {"odd sizes, pixels and rows left over by fours and sixteens", {37, 23}, {19, 13}},
    };
    cv::RNG random(3141);
    for (const TShrinkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const cv::Mat& grey : NoiseAndItsBlur(random, c.From, cv::Size(7, 7), 2)) {
            cv::Mat expected;
            cv::resize(grey, expected, c.To, 0, 0, cv::INTER_AREA);
            // The picture alone, and as a part of a wider one, as the refiner's crops are.
            cv::Mat wider(c.From.height, c.From.width + 3, CV_8UC1, cv::Scalar(0));
            const cv::Mat part = wider(cv::Rect(cv::Point(3, 0), c.From));
            grey.copyTo(part);
            for (const cv::Mat& source : {grey, part}) {
                const cv::Mat shrunk = ShrunkByArea(source, c.To);
                ASSERT_EQ(shrunk.size(), c.To);
                EXPECT_EQ(cv::norm(shrunk, expected, cv::NORM_INF), 0);
            }
        }
    }
}

// The paint masks are those OpenCV's box filters, dilation and saturating arithmetic
// give, to the last pixel: whatever the window, the mark's height (odd or even), and
// pictures smaller than either.
TEST(FindPaintTest, IsOpenCvsMeansAndDilation)
{
    struct TPaintCase {
        const char* Name;
        cv::Size Size;
        int Window, MarkHeight;
        double Contrast;
    };
    const TPaintCase cases[] = {
        {"a level of a camera frame", {679, 382}, 61, 25, 4},
        {"a bordered crop", {160, 85}, 61, 25, 12.5},
        {"narrower and lower than the window", {40, 23}, 61, 25, 30},
        {"lower than a mark", {90, 9}, 61, 25, 7.3},
        {"one pixel", {1, 1}, 61, 25, 4},
        {"an even mark height", {120, 70}, 31, 24, 6},
        {"a short window", {64, 48}, 3, 5, 4},
    };
    cv::RNG random(2718);
    for (const TPaintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const cv::Mat& image : NoiseAndItsBlur(random, c.Size, cv::Size(5, 5), 1.5)) {
            cv::Mat alongRow, alongColumn, nearer, beyond, strongest, needed, expected[2];
            cv::blur(image, alongRow, cv::Size(c.Window, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            cv::blur(image, alongColumn, cv::Size(1, c.Window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
            cv::Mat neededFor(1, 256, CV_8UC1);
            for (int level = 0; level < 256; ++level)
                neededFor.at<std::uint8_t>(level) = cv::saturate_cast<std::uint8_t>(std::max(level * 0.15, c.Contrast));
            for (int light = 0; light < 2; ++light) {
                if (light) {
                    cv::max(alongRow, alongColumn, nearer);
                    cv::subtract(image, nearer, beyond);
                } else {
                    cv::min(alongRow, alongColumn, nearer);
                    cv::subtract(nearer, image, beyond);
                }
                cv::dilate(beyond, strongest,
                           cv::getStructuringElement(cv::MORPH_RECT, cv::Size(c.MarkHeight, c.MarkHeight)));
                cv::LUT(strongest, neededFor, needed);
                cv::compare(beyond, needed, expected[light], cv::CMP_GE);
            }
            cv::Mat dark, light;
            FindPaint(image, c.Window, c.MarkHeight, c.Contrast, dark, light);
            EXPECT_EQ(cv::norm(dark, expected[0], cv::NORM_INF), 0);
            EXPECT_EQ(cv::norm(light, expected[1], cv::NORM_INF), 0);
        }
    }
}

// Masks whose runs lie where reading a row many pixels at a time could go wrong: at
// the ends of rows, across the blocks of pixels taken at once, everywhere or nowhere;
// at widths about multiples of 8, 16, 32 and 64, set to 1 rather than 255, and as views
// into a larger mask, whose rows do not follow one another.
std::vector<std::pair<std::string, cv::Mat>> AwkwardMasks()
{
    const cv::Size sizes[] = {{1, 1}, {7, 3}, {8, 8}, {15, 2}, {16, 17}, {31, 5}, {32, 33}, {33, 64},
                              {63, 65}, {64, 1}, {65, 70}, {127, 4}, {128, 129}, {129, 3}, {1, 90}, {200, 130}};
    cv::RNG random(1618);
    const auto noise = [&](cv::Size size, double share) {
        cv::Mat levels(size, CV_8UC1);
        random.fill(levels, cv::RNG::UNIFORM, 0, 100);
        return cv::Mat(levels < 100 * share);
    };
    std::vector<std::pair<std::string, cv::Mat>> masks;
    for (const cv::Size& size : sizes) {
        const std::string of = ", " + std::to_string(size.width) + " x " + std::to_string(size.height);
        masks.emplace_back("empty" + of, cv::Mat::zeros(size, CV_8UC1));
        masks.emplace_back("all set" + of, cv::Mat(size, CV_8UC1, cv::Scalar(255)));
        cv::Mat corners = cv::Mat::zeros(size, CV_8UC1);
        for (const cv::Point& corner : {cv::Point(0, 0), cv::Point(size.width - 1, 0), cv::Point(0, size.height - 1),
                                        cv::Point(size.width - 1, size.height - 1)})
            corners.at<std::uint8_t>(corner) = 255;
        masks.emplace_back("single pixels at the corners" + of, corners);
        for (const double share : {0.1, 0.5, 0.9})
            masks.emplace_back(std::to_string(static_cast<int>(100 * share)) + " % set" + of, noise(size, share));
        // Lines along rows and down columns, broken by gaps of one pixel and more,
        // over sparse noise.
        cv::Mat lines = noise(size, 0.05), broken = noise(size, 0.75);
        for (int y = 0; y < size.height; y += 5) {
            cv::Mat row = lines.row(y);
            row |= broken.row(y);
        }
        for (int x = 0; x < size.width; x += 7) {
            cv::Mat column = lines.col(x);
            column |= broken.col(x);
        }
        masks.emplace_back("broken lines" + of, lines);
        masks.emplace_back("set to 1" + of, noise(size, 0.5) / 255);
        const cv::Mat larger = noise(size + cv::Size(5, 2), 0.5);
        masks.emplace_back("a view into a larger mask" + of, larger(cv::Rect(cv::Point(3, 1), size)));
    }
    return masks;
}

// The components of a mask as filling each from its first pixel finds them, with its
// runs found pixel by pixel.
TMaskComponents ComponentsByFilling(const cv::Mat& mask)
{
    const auto set = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.cols && y < mask.rows && mask.at<std::uint8_t>(y, x) != 0;
    };
    cv::Mat label(mask.size(), CV_32S, cv::Scalar(-1));
    int components = 0;
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x) {
            if (!set(x, y) || label.at<int>(y, x) >= 0)
                continue;
            std::vector<cv::Point> reached{{x, y}};
            label.at<int>(y, x) = components;
            while (!reached.empty()) {
                const cv::Point p = reached.back();
                reached.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (set(p.x + dx, p.y + dy) && label.at<int>(p.y + dy, p.x + dx) < 0) {
                            label.at<int>(p.y + dy, p.x + dx) = components;
                            reached.emplace_back(p.x + dx, p.y + dy);
                        }
            }
            ++components;
        }
    TMaskComponents expected;
    std::vector<std::vector<int>> runsOf(components);
    expected.Components.assign(components, {mask.cols, mask.rows, 0, 0, 0, 0, 0});
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < mask.cols; ++x) {
            if (!set(x, y))
                continue;
            TComponent& component = expected.Components[label.at<int>(y, x)];
            component.X0 = std::min(component.X0, x);
            component.Y0 = std::min(component.Y0, y);
            component.X1 = std::max(component.X1, x + 1);
            component.Y1 = std::max(component.Y1, y + 1);
            ++component.Area;
            if (!set(x - 1, y)) {
                int end = x;
                while (set(end, y))
                    ++end;
                runsOf[label.at<int>(y, x)].push_back(static_cast<int>(expected.Runs.size()));
                expected.Runs.push_back({y, x, end});
            }
        }
    for (int c = 0; c < components; ++c) {
        expected.Components[c].FirstRun = static_cast<int>(expected.RunOrder.size());
        expected.Components[c].RunCount = static_cast<int>(runsOf[c].size());
        expected.RunOrder.insert(expected.RunOrder.end(), runsOf[c].begin(), runsOf[c].end());
    }
    return expected;
}

void ExpectSameComponents(const TMaskComponents& found, const TMaskComponents& expected)
{
    const auto runs = [](const TMaskComponents& c) {
        std::vector<std::array<int, 3>> all;
        for (const TRun& run : c.Runs)
            all.push_back({run.Y, run.X0, run.X1});
        return all;
    };
    const auto components = [](const TMaskComponents& c) {
        std::vector<std::array<int, 7>> all;
        for (const TComponent& m : c.Components)
            all.push_back({m.X0, m.Y0, m.X1, m.Y1, m.Area, m.FirstRun, m.RunCount});
        return all;
    };
    EXPECT_EQ(runs(found), runs(expected));
    EXPECT_EQ(found.RunOrder, expected.RunOrder);
    EXPECT_EQ(components(found), components(expected));
}

// ClearLongRuns as it reads, pixel by pixel: the bridged runs along each row, then
// those down each column of what is left, cleared where too long; then each pixel
// cleared across set again where paint lies within reach above and below it, each
// cleared down where it lies within reach left and right, in the order cleared.
cv::Mat ClearedPixelByPixel(const cv::Mat& original, int longestDown, int longestAcross, int gap)
{
    cv::Mat mask = original.clone();
    const auto clearAlong = [&](bool down, int longest) {
        std::vector<cv::Point> cleared;
        for (int line = 0; line < (down ? mask.cols : mask.rows); ++line) {
            std::vector<cv::Point> run;
            const auto clearIfLong = [&] {
                if (!run.empty() && (down ? run.back().y - run.front().y : run.back().x - run.front().x) + 1 > longest)
                    for (const cv::Point& p : run) {
                        mask.at<std::uint8_t>(p) = 0;
                        cleared.push_back(p);
                    }
                run.clear();
            };
            for (int along = 0; along < (down ? mask.rows : mask.cols); ++along) {
                const cv::Point p = down ? cv::Point(line, along) : cv::Point(along, line);
                if (mask.at<std::uint8_t>(p) == 0)
                    continue;
                if (!run.empty() && (down ? p.y - run.back().y : p.x - run.back().x) > gap + 1)
                    clearIfLong();
                run.push_back(p);
            }
            clearIfLong();
        }
        return cleared;
    };
    const std::vector<cv::Point> across = clearAlong(false, longestAcross);
    const std::vector<cv::Point> down = clearAlong(true, longestDown);
    const int reach = std::max(2, longestDown / 8);
    const auto setNear = [&](cv::Point p, int dx, int dy) {
        for (int k = 1; k <= reach; ++k) {
            const cv::Point q(p.x + k * dx, p.y + k * dy);
            if (q.inside(cv::Rect(0, 0, mask.cols, mask.rows)) && mask.at<std::uint8_t>(q) != 0)
                return true;
        }
        return false;
    };
    for (const cv::Point& p : across)
        if (setNear(p, 0, -1) && setNear(p, 0, 1))
            mask.at<std::uint8_t>(p) = 255;
    for (const cv::Point& p : down)
        if (setNear(p, -1, 0) && setNear(p, 1, 0))
            mask.at<std::uint8_t>(p) = 255;
    return mask;
}

// The components a run-length labelling finds are those filling finds, in the order
// of their first pixels, with the same runs in the same order, on masks whose runs
// lie where a reading of many pixels at once could go wrong.
TEST(LabelComponentsTest, IsFillingFromEachFirstPixel)
{
    for (const auto& [name, mask] : AwkwardMasks()) {
        SCOPED_TRACE(name);
        ExpectSameComponents(LabelComponents(mask), ComponentsByFilling(mask));
    }
}

// Clearing the long runs leaves what clearing them pixel by pixel leaves, whatever the
// lengths and the gap: none at all, runs as long as the mask, gaps wider than it. Each
// mask is cleared as a view into a larger one set all round it, which must be neither
// read nor written.
TEST(ClearLongRunsTest, IsClearingPixelByPixel)
{
    struct TLimits {
        int Down, Across, Gap;
    };
    const TLimits limits[] = {{0, 0, 0}, {2, 3, 0}, {3, 5, 2}, {6, 10, 1}, {16, 40, 3}, {37, 100, 2}, {5, 5, 200}};
    for (const auto& [name, original] : AwkwardMasks())
        for (const TLimits& l : limits) {
            SCOPED_TRACE(name + ", longest " + std::to_string(l.Down) + " down, " + std::to_string(l.Across) +
                         " across, gap " + std::to_string(l.Gap));
            const cv::Mat expected = ClearedPixelByPixel(original, l.Down, l.Across, l.Gap);
            cv::Mat within(original.size() + cv::Size(5, 2), CV_8UC1, cv::Scalar(255));
            cv::Mat mask = within(cv::Rect(cv::Point(3, 1), original.size()));
            original.copyTo(mask);
            ClearLongRuns(mask, l.Down, l.Across, l.Gap);
            ASSERT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0);
            mask.setTo(255);
            EXPECT_EQ(cv::countNonZero(within), static_cast<int>(within.total()));
            ExpectSameComponents(LabelComponents(expected), ComponentsByFilling(expected));
        }
}

// The border beside a level holds the median of the 15 rows' (or columns') medians
// about each, as ordering their levels gives them: for lengths odd and even, a single
// pixel, and rows and columns fewer than the 15.
TEST(WithBodyBorderTest, IsTheMedianOfTheMedians)
{
    const auto medianOf = [](std::vector<std::uint8_t> levels) {
        std::sort(levels.begin(), levels.end());
        return levels[levels.size() / 2];
    };
    // The medians of each row (or column), then of 15 of them about each.
    const auto profile = [&](const cv::Mat& level, bool alongRows) {
        const int count = alongRows ? level.rows : level.cols;
        std::vector<std::uint8_t> medians, ofMedians;
        for (int i = 0; i < count; ++i)
            medians.push_back(medianOf(alongRows ? level.row(i).clone() : level.col(i).clone()));
        for (int i = 0; i < count; ++i)
            ofMedians.push_back(medianOf({medians.begin() + std::max(0, i - 7), medians.begin() + std::min(count, i + 8)}));
        return ofMedians;
    };
    const cv::Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {16, 15}, {40, 23}, {160, 85}};
    cv::RNG random(1414);
    for (const cv::Size size : sizes)
        for (const int border : {1, 30}) {
            SCOPED_TRACE(testing::Message() << size << " within " << border);
            for (const cv::Mat& level : NoiseAndItsBlur(random, size, cv::Size(3, 3), 1)) {
                const std::vector<std::uint8_t> columns = profile(level, false), rows = profile(level, true);
                const cv::Mat bordered = WithBodyBorder(level, border);
                ASSERT_EQ(bordered.size(), cv::Size(size.width + 2 * border, size.height + 2 * border));
                for (int y = -border; y < size.height + border; ++y)
                    for (int x = -border; x < size.width + border; ++x) {
                        const bool besideRow = y >= 0 && y < size.height, besideColumn = x >= 0 && x < size.width;
                        // The corners repeat the level's own.
                        const std::uint8_t expected =
                            besideRow && besideColumn ? level.at<std::uint8_t>(y, x)
                            : besideRow               ? rows[y]
                            : besideColumn            ? columns[x]
                                                      : level.at<std::uint8_t>(std::clamp(y, 0, size.height - 1),
                                                                               std::clamp(x, 0, size.width - 1));
                        ASSERT_EQ(bordered.at<std::uint8_t>(y + border, x + border), expected) << "at " << x << ", " << y;
                    }
            }
        }
}

// The levels at two ranks are those of the levels sorted, to the bit: whatever whole
// levels the ranks fall in (one, neighbours, far apart), levels just below a whole
// one, the ends of the range, and many levels alike.
TEST(LevelsAtRanksTest, AreThoseOfTheSortedLevels)
{
    struct TRanksCase {
        const char* Name;
        std::vector<float> Levels;
        std::size_t Low, High;
    };
    const float belowTwo = std::nextafter(2.0f, 0.0f);
    std::vector<TRanksCase> cases = {
        {"one level", {7.5f}, 0, 0},
        {"the same rank", {3.25f, 9.5f, 3.75f, 1.0f}, 2, 2},
        {"both within one whole level", {10.1f, 10.9f, 10.5f, 10.0f, 10.7f, 3.0f, 200.0f}, 2, 4},
        {"whole levels empty between", {250.5f, 1.5f, 250.75f, 1.25f}, 1, 2},
        {"levels between the ranks'", {5.5f, 9.0f, 7.25f, 5.0f, 7.0f, 9.75f, 8.5f}, 1, 5},
        {"just below a whole level", {2.0f, belowTwo, 1.0f, belowTwo, 2.0f, 3.0f}, 1, 3},
        {"the ends of the range", {255.0f, 0.0f, 254.5f, 0.5f, 255.0f, 0.0f}, 0, 5},
        {"all alike", std::vector<float>(40, 128.0f), 3, 36},
    };
    // Many levels drawn from a few or from all, at the ranks the edges are measured by.
    cv::RNG random(1732);
    for (const int size : {2, 3, 10, 11, 100, 257, 1000})
        for (const int distinct : {3, 1024}) {
            std::vector<float> levels(static_cast<std::size_t>(size));
            for (float& level : levels)
                level = random.uniform(0, distinct) * 255.0f / (distinct - 1);
            cases.push_back({"drawn", levels, static_cast<std::size_t>(0.1 * (size - 1)),
                             static_cast<std::size_t>(0.9 * (size - 1))});
        }
    std::vector<float> within;
    for (const TRanksCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Name << ", " << c.Levels.size() << " levels");
        std::vector<float> sorted = c.Levels;
        std::sort(sorted.begin(), sorted.end());
        const auto [low, high] = LevelsAtRanks(c.Levels, c.Low, c.High, within);
        EXPECT_EQ(low, sorted[c.Low]);
        EXPECT_EQ(high, sorted[c.High]);
    }
}

TEST_F(NumberLocatorTest, AStripOfAnUnusableLineIsEmpty)
{
    const cv::Mat frame(100, 200, CV_8UC1, cv::Scalar(120));
    TNumberLine usable;
    usable.Left = 20, usable.Top = 30, usable.DigitHeight = 24, usable.DigitWidth = 14, usable.Pitch = 15,
    usable.Marks = 8;
    EXPECT_EQ(MakeStrip(frame, usable).Width(), 63);
    EXPECT_EQ(MakeStrip(cv::Mat(), usable).Width(), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 1e300;
    struct TBreak {
        const char* Name;
        void (*Apply)(TNumberLine&, double, double);
    };
    const TBreak breaks[] = {
        {"no marks", [](TNumberLine& l, double, double) { l.Marks = 0; }},
        {"a million marks", [](TNumberLine& l, double, double) { l.Marks = 1'000'000; }},
        {"no pitch", [](TNumberLine& l, double, double) { l.Pitch = 0; }},
        {"negative height", [](TNumberLine& l, double, double) { l.DigitHeight = -3; }},
        {"left not a number", [](TNumberLine& l, double n, double) { l.Left = n; }},
        {"slant not a number", [](TNumberLine& l, double n, double) { l.Slant = n; }},
        {"infinite tilt", [](TNumberLine& l, double, double) { l.Tilt = std::numeric_limits<double>::infinity(); }},
    };
    for (const TBreak& b : breaks) {
        SCOPED_TRACE(b.Name);
        TNumberLine line = usable;
        b.Apply(line, nan, huge);
        EXPECT_EQ(MakeStrip(frame, line).Width(), 0);
    }
    // Partly outside the frame, the strip samples the frame's edge; wholly outside,
    // there is none.
    TNumberLine partly = usable;
    partly.Left = -40;
    EXPECT_EQ(MakeStrip(frame, partly).Width(), 63);
    TNumberLine far = usable;
    far.Left = huge, far.Top = -huge;
    EXPECT_EQ(MakeStrip(frame, far).Width(), 0);
}

} // namespace
