#include "reader/FrameReader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/CompSym.h"
#include "engine/WagonNumber.h"
#include "platform/BmpFile.h"
#include "reader/LineNet.h"
#include "reader/LineNetModelName.h"
#include "reader/FrameFile.h"
#include "scenes/SceneFile.h"
#include "scenes/SceneRenderer.h"
#include "training/CaptureRenderer.h"

namespace {

const std::string DataDir = RAILNUM_DATA_DIR;

// The search for the 63 x 18 captures, whose digits are 11 to 13 rows high.
TFrameReadOptions CaptureOptions()
{
    TFrameReadOptions options;
    options.Search.MinDigitHeight = 10;
    options.Search.MaxDigitHeight = 16;
    return options;
}

cv::Mat Grey(const TPicture& picture)
{
    cv::Mat grey(picture.Height(), picture.Width(), CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(picture.Pixel(x, y) & 0xFF);
    return grey;
}

struct TSide {
    cv::Size Size{640, 480};
    double Height = 24;  // the number's digit height, pixels
    bool LightOnDark = false;
    bool WithNumber = true;
};

// A wagon side as a camera sees it: shaded, weathered body with a seam and rivets; the
// number, under it a seven-digit line two thirds as high, beside them a year and a line
// of letters; blur and sensor noise. The digits come from the captures' font, drawn at
// its size and scaled up.
class TSideDrawer {
public:
    TSideDrawer(TDigitFont& font, const TSide& side, std::uint64_t seed)
        : font_(font), side_(side), rng_(seed), body_(side.LightOnDark ? 75.0f : 165.0f),
          paint_(side.LightOnDark ? 205.0f : 55.0f)
    {
        cv::Mat shading(4, 5, CV_32F);
        rng_.fill(shading, cv::RNG::UNIFORM, -18, 18);
        cv::resize(shading, canvas_, side.Size, 0, 0, cv::INTER_CUBIC);
        canvas_ += body_;
        cv::Mat grime(side.Size.height / 8, side.Size.width / 8, CV_32F), grimeLarge;
        rng_.fill(grime, cv::RNG::NORMAL, 0, 6);
        cv::resize(grime, grimeLarge, side.Size, 0, 0, cv::INTER_LINEAR);
        canvas_ += grimeLarge;
        const int seam = side.Size.width / 10;
        cv::line(canvas_, {seam, 0}, {seam, side.Size.height}, cv::Scalar(body_ - 40), 2);
        for (int y = 8; y < side.Size.height; y += 30)
            cv::circle(canvas_, {seam + 8, y}, 3, cv::Scalar(body_ + 30), -1, cv::LINE_AA);
    }

    // Stencils the digits with their first pen position at (x, y), the top of the digits' row.
    void Digits(const std::string& digits, double height, double x, double y)
    {
        const int width = static_cast<int>(std::ceil(DigitPitch * digits.size() + 6));
        std::vector<float> coverage(static_cast<std::size_t>(width) * CaptureHeight, 0.0f);
        for (std::size_t i = 0; i < digits.size(); ++i)
            font_.Draw(coverage, width, CaptureHeight, digits[i], NominalStartX + DigitPitch * i, NominalTopY, 0);
        const double scale = height / DigitHeight;
        cv::Mat large;
        cv::resize(cv::Mat(CaptureHeight, width, CV_32F, coverage.data()), large, cv::Size(), scale, scale,
                   cv::INTER_CUBIC);
        const int left = static_cast<int>(x - NominalStartX * scale);
        const int top = static_cast<int>(y - NominalTopY * scale);
        for (int r = 0; r < large.rows; ++r)
            for (int c = 0; c < large.cols; ++c)
                if (top + r >= 0 && left + c >= 0 && top + r < canvas_.rows && left + c < canvas_.cols) {
                    float& level = canvas_.at<float>(top + r, left + c);
                    level += std::clamp(large.at<float>(r, c), 0.0f, 1.0f) * (paint_ - level);
                }
    }

    void Letters(const std::string& text, double height, cv::Point at)
    {
        cv::putText(canvas_, text, at, cv::FONT_HERSHEY_SIMPLEX, height / 22, cv::Scalar(paint_),
                    std::max(1, static_cast<int>(height / 8)), cv::LINE_AA);
    }

    cv::Mat Frame()
    {
        cv::Mat blurred, noise(canvas_.size(), CV_32F), frame;
        cv::GaussianBlur(canvas_, blurred, cv::Size(), 0.4 * side_.Height / DigitHeight);
        rng_.fill(noise, cv::RNG::NORMAL, 0, 4);
        blurred += noise;
        blurred.convertTo(frame, CV_8U);
        return frame;
    }

private:
    TDigitFont& font_;
    TSide side_;
    cv::RNG rng_;
    float body_, paint_;
    cv::Mat canvas_;
};

// The wagon side with the number, the markings around it, and the frame it makes.
cv::Mat DrawSide(TDigitFont& font, const TSide& side, const std::string& number, std::uint64_t seed)
{
    TSideDrawer drawer(font, side, seed);
    const double h = side.Height;
    const double x = side.Size.width * 0.25;
    const double y = side.Size.height * 0.3;
    if (side.WithNumber)
        drawer.Digits(number, h, x, y);
    drawer.Digits("4172093", 0.66 * h, x + 0.2 * h, y + 1.6 * h);
    drawer.Digits("2019", 0.5 * h, x, y + 3 * h);
    drawer.Letters("TARA 24,5", 0.7 * h, cv::Point(static_cast<int>(x + 2.5 * h), static_cast<int>(y + 3.5 * h)));
    return drawer.Frame();
}

class FrameReaderTest : public ::testing::Test {
protected:
    void SetUp() override { LoadSymbolBase(*base, DataDir + "/baza.dat"); }

    TDigitFont font{DefaultFontFile};
    TRecognizerWorkspace base;
};

struct TSideCase {
    const char* Name;
    TSide Side;
};

const TSideCase SideCases[] = {
    {"dark on light, 14 px", {{640, 480}, 14, false}},
    {"dark on light, 24 px", {{640, 480}, 24, false}},
    {"dark on light, 40 px", {{640, 480}, 40, false}},
    {"light on dark, 16 px", {{640, 480}, 16, true}},
    {"light on dark, 30 px", {{640, 480}, 30, true}},
    {"light on dark, 40 px", {{640, 480}, 40, true}},
    {"the smallest frame", {{320, 240}, 18, false}},
    {"the largest frame", {{1920, 1080}, 36, true}},
};

TEST_F(FrameReaderTest, ReadsTheNumberOfAWagonSide)
{
    for (const TSideCase& c : SideCases)
        for (const std::string first : {"6095843", "2459626", "7318181"}) {
            const std::string number = first + static_cast<char>('0' + WagonCheckDigit(first));
            SCOPED_TRACE(std::string(c.Name) + ", " + number);
            const TFrameRead read = ReadFrame(base, DrawSide(font, c.Side, number, 17));
            EXPECT_TRUE(read.Found);
            EXPECT_EQ(read.Best.Text, number);
            EXPECT_TRUE(read.Best.CheckDigitHolds);
            EXPECT_GT(read.Best.Confidence, 0);
            EXPECT_EQ(read.Best.Line.LightOnDark, c.Side.LightOnDark);
            EXPECT_EQ(read.Best.Strip.Width(), 63);
        }
}

// With several bases, a line is read on with the one whose templates fit it: here the
// first holds no templates at all.
TEST_F(FrameReaderTest, ReadsWithTheBaseThatFitsTheLine)
{
    const std::string number = "60958436";
    std::vector<TRecognizerWorkspace> bases(2);
    bases[1] = base;
    const TFrameRead read = ReadFrame(bases, DrawSide(font, {{640, 480}, 24, false}, number, 17));
    EXPECT_TRUE(read.Found);
    EXPECT_EQ(read.Best.Text, number);
    EXPECT_EQ(read.Best.Base, 1);
    EXPECT_THROW(ReadFrame(std::vector<TRecognizerWorkspace>(), cv::Mat()), std::invalid_argument);
}

// A base given again, or a copy of it, adds nothing: each line's strips and votes are
// what the distinct bases give, whatever else the reads of the line would tally.
TEST_F(FrameReaderTest, ABaseGivenMoreThanOnceCountsOnce)
{
    const TRecognizerWorkspace empty;
    const std::vector<TRecognizerWorkspace> once{empty, base};
    const std::vector<TRecognizerWorkspace> repeated{empty, base, base, empty, base, base};
    for (const TSideCase& c : SideCases) {
        SCOPED_TRACE(c.Name);
        const cv::Mat frame = DrawSide(font, c.Side, "60958436", 31);
        const TFrameRead expected = ReadFrame(once, frame);
        const TFrameRead read = ReadFrame(repeated, frame);
        EXPECT_EQ(read.Found, expected.Found);
        ASSERT_EQ(read.Candidates.size(), expected.Candidates.size());
        for (std::size_t k = 0; k < read.Candidates.size(); ++k) {
            EXPECT_EQ(read.Candidates[k].Text, expected.Candidates[k].Text);
            EXPECT_EQ(read.Candidates[k].Votes, expected.Candidates[k].Votes);
            EXPECT_EQ(read.Candidates[k].Confidence, expected.Candidates[k].Confidence);
            EXPECT_EQ(read.Candidates[k].Base, expected.Candidates[k].Base) << "the first of equal bases";
        }
    }
}

// Without the number a side still shows the seven-digit line, which is not a number.
TEST_F(FrameReaderTest, ASevenDigitLineIsNotTheNumber)
{
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light);
        TSide side{{640, 480}, 36, light, false};
        const TFrameRead read = ReadFrame(base, DrawSide(font, side, "", 23));
        EXPECT_FALSE(read.Found);
        const bool sevenRead = std::any_of(read.Candidates.begin(), read.Candidates.end(),
                                           [](const TCandidateRead& c) { return c.Text == "4172093"; });
        EXPECT_TRUE(sevenRead);
    }
}

// Captures of other sizes, contrasts and polarity than the templates', made into strips.
TEST_F(FrameReaderTest, ReadsCapturesTheTemplatesAloneMisread)
{
    struct TCaptureCase {
        const char* Name;
        double Scale;
        double Paint, Body;
        bool Inverted;
    };
    const TCaptureCase cases[] = {
        {"digits 11 rows high", 11.0 / 12, 50, 190, false},
        {"digits 13 rows high", 13.0 / 12, 50, 190, false},
        {"paint 90 on body 150", 1, 90, 150, false},
        {"light on dark", 1, 50, 190, true},
    };
    constexpr int Captures = 20;
    for (const TCaptureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int exact = 0;
        for (int n = 0; n < Captures; ++n) {
            TRandom random(TRandom::Derive(4242, n));
            const std::string number = RandomWagonNumber(random);
            TCaptureStyle style = RandomStyle(random);
            style.DigitLevel = c.Paint + (style.DigitLevel - 50) * (c.Body - c.Paint) / 140;
            style.BodyLevel = c.Body + (style.BodyLevel - 190) * (c.Body - c.Paint) / 140;
            cv::Mat grey = Grey(RenderCapture(font, number, style, random));
            if (c.Scale != 1)
                cv::resize(grey, grey, cv::Size(), c.Scale, c.Scale, cv::INTER_AREA);
            if (c.Inverted)
                grey = 255 - grey;
            exact += ReadFrame(base, grey, CaptureOptions()).Best.Text == number;
        }
        EXPECT_GE(exact, Captures - 2);
    }
}

TEST_F(FrameReaderTest, ReadsTheShippedCapturesAtLeastAsWellAsTheEngine)
{
    int exact = 0;
    for (int n = 1; n <= 20; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cap%03d.bmp", n);
        exact += ReadFrame(base, Grey(LoadBmpFile(DataDir + name)), CaptureOptions()).Best.Text == TestNumber;
    }
    EXPECT_GE(exact, 18);  // the engine alone reads 18 of the 20
}

TEST_F(FrameReaderTest, DegenerateFramesHaveNoNumber)
{
    cv::Mat noise(480, 640, CV_8UC1);
    cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat frames[] = {cv::Mat(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)), cv::Mat(2000, 3000, CV_8UC1, cv::Scalar(77)),
                              noise};
    for (const cv::Mat& frame : frames) {
        SCOPED_TRACE(std::to_string(frame.cols) + " x " + std::to_string(frame.rows));
        const TFrameRead read = ReadFrame(base, frame);
        EXPECT_FALSE(read.Found);
        EXPECT_FALSE(read.Best.CheckDigitHolds);
    }
    // Digit heights out of reason are taken as the nearest that make sense.
    TFrameReadOptions odd;
    odd.Search.MinDigitHeight = std::nan("");
    odd.Search.MaxDigitHeight = 1e300;
    EXPECT_FALSE(ReadFrame(base, noise, odd).Found);
    odd.Search.MinDigitHeight = -5;
    odd.Search.MaxDigitHeight = std::nan("");
    EXPECT_FALSE(ReadFrame(base, noise, odd).Found);
    EXPECT_THROW(ReadFrame(base, cv::Mat(48, 64, CV_8UC3)), std::invalid_argument);
    EXPECT_THROW(ReadFrame(base, cv::Mat(48, 64, CV_16UC1)), std::invalid_argument);
}

} // namespace

// A date and time burned into a frame holds eight digits that may pass for a number:
// the frame below, of a side with no number, has "01.07.2016 07:19" burned into it, and
// "2016 07:19" reads as 20160719, whose check digit holds. Digits running on past a
// number's eight are none.
TEST(FrameReaderNet, ADateStampedOnTheFrameIsNoNumber)
{
    const TLineNet net(DataDir + "/" + LineNetModelName);
    TSceneOptions options;
    options.MinDigitHeight = LeastDigitHeight;
    options.NoNumberShare = 0.2;
    TSceneRenderer renderer(options);
    const TWagonScene scene = renderer.Wagon(9101, 49);
    ASSERT_EQ(scene.Stamp, "01.07.2016 07:19");
    for (const int frame : {0, 5, 9}) {
        const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, renderer.Render(scene, frame).Image));
        const TFrameRead read = ReadFrame(net, grey);
        EXPECT_FALSE(read.Found) << "frame " << frame << ": " << read.Best.Text;
    }
}

// The line the locator finds on the number in the frame below is short of its first
// digit: read in that line's own region, the frame gives 82195124 below the threshold.
// Read widened, the line gives the number; read widened again, it still does. The box
// given is the number's, first digit included.
TEST(FrameReaderNet, ANumberWhoseLineIsFoundShortIsReadWidened)
{
    const TLineNet net(DataDir + "/" + LineNetModelName);
    TSceneOptions options;
    options.FramesPerWagon = 12;
    options.MinDigitHeight = LeastDigitHeight;
    options.MaxDigitHeight = CameraMaxDigitHeight;
    options.NoNumberShare = 0.2;
    TSceneRenderer renderer(options);
    const TWagonScene scene = renderer.Wagon(9101, 47);
    ASSERT_EQ(scene.Number, "58195124");
    const TSceneFrame frame = renderer.Render(scene, 1);
    const cv::Mat grey = DecodeFrame(EncodeSceneFrame(scene.Camera, frame.Image));
    const TFrameRead read = ReadFrame(net, grey);
    EXPECT_TRUE(read.Found);
    EXPECT_EQ(read.Best.Text, scene.Number);
    const cv::Rect& truth = frame.Truth.NumberBox;
    const cv::Rect& box = read.Best.Line.Box;
    EXPECT_GE((box & truth).area(), 0.8 * truth.area()) << box << " for the number's " << truth;
    EXPECT_GE((box & truth).area(), 0.8 * box.area()) << box << " for the number's " << truth;
}
