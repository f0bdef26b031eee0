#include "scenes/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/WagonNumber.h"

namespace {

namespace fs = std::filesystem;

bool SamePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Where the number's paint shows: the frame against the same frame with the number
// painted in the body's colour, so that nothing else differs. Signed, CV_32F, the
// channels' mean.
cv::Mat NumberInk(TSceneRenderer& renderer, const TWagonScene& scene, int frame)
{
    TWagonScene unnumbered = scene;
    unnumbered.NumberPaint = scene.BodyColour;
    cv::Mat with, without;
    renderer.Render(scene, frame).Image.convertTo(with, CV_32F);
    renderer.Render(unnumbered, frame).Image.convertTo(without, CV_32F);
    cv::Mat difference = with - without;
    if (difference.channels() == 3)
        cv::transform(difference, difference, cv::Matx13f(1.0f / 3, 1.0f / 3, 1.0f / 3));
    return difference;
}

// The bounding box of the pixels whose |ink| reaches `least`; empty when none does.
cv::Rect InkBox(const cv::Mat& ink, double least)
{
    cv::Mat mask = cv::abs(ink) >= least;
    return cv::boundingRect(mask);
}

cv::Rect Grown(const cv::Rect& box, int by)
{
    return cv::Rect(box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by);
}

// A scene whose camera adds no blur, noise, light gradient or shadow.
TWagonScene CleanScene(const TSceneRenderer& renderer, std::uint64_t wagon)
{
    TWagonScene scene = renderer.Wagon(11, wagon);
    scene.Camera = TCamera{};
    scene.Weathering = 0;
    return scene;
}

class SceneRendererTest : public ::testing::Test {
protected:
    TSceneRenderer renderer;
};

TEST_F(SceneRendererTest, TheSameSeedGivesTheSamePixels)
{
    const TWagonScene scene = renderer.Wagon(5, 3);
    const cv::Mat first = renderer.Render(scene, 4).Image;
    renderer.Render(renderer.Wagon(5, 4), 2);  // another wagon between, so that nothing cached is reused
    EXPECT_TRUE(SamePixels(first, renderer.Render(scene, 4).Image));

    TSceneRenderer fresh;
    const TWagonScene again = fresh.Wagon(5, 3);
    EXPECT_EQ(again.Number, scene.Number);
    EXPECT_EQ(again.Detail, scene.Detail);
    EXPECT_TRUE(SamePixels(first, fresh.Render(again, 4).Image));

    const TWagonScene other = fresh.Wagon(6, 3);
    EXPECT_NE(other.Detail, scene.Detail);
    EXPECT_FALSE(SamePixels(first, fresh.Render(other, 4).Image));
    EXPECT_FALSE(SamePixels(first, fresh.Render(scene, 5).Image));
}

TEST_F(SceneRendererTest, NumbersAreWagonNumbers)
{
    std::set<std::string> numbers;
    for (std::uint64_t wagon = 0; wagon < 300; ++wagon) {
        const TWagonScene scene = renderer.Wagon(1, wagon);
        EXPECT_TRUE(HasValidCheckDigit(scene.Number)) << scene.Number;
        numbers.insert(scene.Number);
    }
    EXPECT_GT(numbers.size(), 295u);
}

TEST_F(SceneRendererTest, WagonsFollowTheOptions)
{
    struct TCase {
        const char* Name;
        std::function<void(TSceneOptions&)> Set;
        std::function<bool(const TWagonScene&)> Holds;
    };
    const TCase cases[] = {
        {"light paint on dark", [](TSceneOptions& o) { o.Polarity = TPolarityChoice::LightOnDark; },
         [](const TWagonScene& s) { return PolarityOf(s) == TPolarity::LightOnDark && ContrastOf(s) >= 24; }},
        {"dark paint on light", [](TSceneOptions& o) { o.Polarity = TPolarityChoice::DarkOnLight; },
         [](const TWagonScene& s) { return PolarityOf(s) == TPolarity::DarkOnLight && ContrastOf(s) >= 24; }},
        {"heights 20..22", [](TSceneOptions& o) { o.MinDigitHeight = 20, o.MaxDigitHeight = 22; },
         [](const TWagonScene& s) { return s.DigitHeight >= 20 && s.DigitHeight <= 22; }},
        {"one size", [](TSceneOptions& o) { o.MinSize = o.MaxSize = {500, 300}; },
         [](const TWagonScene& s) { return s.Size == TFrameSize{500, 300}; }},
        {"a range of sizes", [](TSceneOptions& o) { o.MinSize = {600, 400}, o.MaxSize = {900, 700}; },
         [](const TWagonScene& s) {
             return s.Size == TFrameSize{640, 480} || s.Size == TFrameSize{704, 576} || s.Size == TFrameSize{800, 600};
         }},
        {"grey", [](TSceneOptions& o) { o.Colour = TColourChoice::Grey; }, [](const TWagonScene& s) { return !s.Colour; }},
        {"PNG", [](TSceneOptions& o) { o.Format = TFormatChoice::Png; },
         [](const TWagonScene& s) { return s.Camera.JpegQuality == 0; }},
        {"JPEG", [](TSceneOptions& o) { o.Format = TFormatChoice::Jpeg; },
         [](const TWagonScene& s) { return s.Camera.JpegQuality >= 35 && s.Camera.JpegQuality <= 95; }},
        {"one font", [](TSceneOptions& o) { o.Fonts = {3}; }, [](const TWagonScene& s) { return s.Font == 3; }},
        {"frames", [](TSceneOptions& o) { o.FramesPerWagon = 5; }, [](const TWagonScene& s) { return s.Frames == 5; }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TSceneOptions options;
        test.Set(options);
        TSceneRenderer chosen(options);
        for (std::uint64_t wagon = 0; wagon < 40; ++wagon)
            EXPECT_TRUE(test.Holds(chosen.Wagon(2, wagon))) << "wagon " << wagon;
    }
    // Left to chance, each alternative comes up.
    std::set<bool> colours, jpeg, polarities;
    for (std::uint64_t wagon = 0; wagon < 40; ++wagon) {
        const TWagonScene scene = renderer.Wagon(2, wagon);
        colours.insert(scene.Colour);
        jpeg.insert(scene.Camera.JpegQuality > 0);
        polarities.insert(PolarityOf(scene) == TPolarity::LightOnDark);
    }
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_EQ(jpeg.size(), 2u);
    EXPECT_EQ(polarities.size(), 2u);
}

TEST_F(SceneRendererTest, FramesHaveTheScenesSizeAndChannels)
{
    for (const bool colour : {true, false}) {
        TWagonScene scene = renderer.Wagon(3, colour ? 1 : 2);
        scene.Colour = colour;
        scene.Size = {352, 288};
        const cv::Mat image = renderer.Render(scene, 0).Image;
        EXPECT_EQ(image.cols, 352);
        EXPECT_EQ(image.rows, 288);
        EXPECT_EQ(image.type(), colour ? CV_8UC3 : CV_8UC1);
    }
}

// The box is where the number's paint is, tight to it, and as high as the digits asked,
// in every face, both polarities, turned and tilted.
TEST_F(SceneRendererTest, TheNumberBoxHoldsTheNumbersInk)
{
    struct TCase {
        int Font;
        int Height;
        TFrameSize Size;
        bool LightOnDark;
        double Tilt;
        double Keystone;
    };
    const TCase cases[] = {
        {0, 14, {320, 240}, true, 0, 0},      {1, 40, {640, 480}, false, 0, 0},  {2, 24, {640, 480}, true, 2.5, 0.04},
        {3, 30, {800, 600}, false, -2.5, -0.04}, {4, 18, {640, 480}, true, 1, 0}, {5, 22, {352, 288}, false, 0, 0.03},
        {2, 32, {320, 240}, false, 0, 0},     {5, 14, {640, 480}, true, -1, 0},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const TCase& test = cases[n];
        SCOPED_TRACE(SceneFonts()[test.Font].Name + std::string(" ") + std::to_string(test.Height) + " px, case " +
                     std::to_string(n));
        TWagonScene scene = CleanScene(renderer, n);
        scene.Font = test.Font;
        scene.DigitHeight = test.Height;
        scene.Size = test.Size;
        scene.Frames = 1;  // the number in the middle of the frame
        scene.Camera.Tilt = test.Tilt;
        scene.Camera.Keystone = test.Keystone;
        scene.BodyColour = test.LightOnDark ? cv::Vec3b(40, 50, 110) : cv::Vec3b(180, 182, 180);
        scene.NumberPaint = test.LightOnDark ? cv::Vec3b(225, 230, 230) : cv::Vec3b(25, 25, 25);
        const TFrameTruth truth = renderer.Render(scene, 0).Truth;
        ASSERT_EQ(truth.Visibility, TVisibility::Whole);
        EXPECT_EQ(truth.DigitsInFrame, 8);

        const cv::Mat ink = NumberInk(renderer, scene, 0);
        double darkest = 0, lightest = 0;
        cv::minMaxLoc(ink, &darkest, &lightest);
        // The paint is lighter than the body, or darker, as the scene says.
        EXPECT_EQ(lightest > -darkest, PolarityOf(scene) == TPolarity::LightOnDark);
        const double strongest = std::max(lightest, -darkest);
        const cv::Rect solid = InkBox(ink, 0.4 * strongest);
        const cv::Rect all = InkBox(ink, 0.1 * strongest);
        const cv::Rect& box = truth.NumberBox;
        EXPECT_LE(std::abs(solid.x - box.x), 2) << solid << " " << box;
        EXPECT_LE(std::abs(solid.y - box.y), 2) << solid << " " << box;
        EXPECT_LE(std::abs(solid.br().x - box.br().x), 2) << solid << " " << box;
        EXPECT_LE(std::abs(solid.br().y - box.br().y), 2) << solid << " " << box;
        EXPECT_EQ(all & Grown(box, 2), all) << all << " " << box;
        for (const cv::Rect& digit : truth.DigitBoxes)
            EXPECT_EQ(digit & box, digit);
        if (test.Tilt == 0 && test.Keystone == 0) {
            // Round digits overshoot the flat ones by a few per cent at the top and bottom.
            EXPECT_GE(box.height, test.Height);
            EXPECT_LE(box.height, test.Height * 1.08 + 2);
        }
    }
}

// Over a wagon's frames the number comes in across one edge and goes out across the
// other; the flags say what the pixels show.
TEST_F(SceneRendererTest, VisibilityFollowsTheNumberAcrossTheFrame)
{
    TSceneOptions options;
    options.MinSize = {320, 240};
    options.MaxSize = {352, 288};
    TSceneRenderer small(options);
    std::map<TVisibility, int> seen;
    for (std::uint64_t wagon = 0; wagon < 6; ++wagon) {
        SCOPED_TRACE("wagon " + std::to_string(wagon));
        TWagonScene scene = small.Wagon(4, wagon);
        scene.Camera.MotionBlur = scene.Camera.Defocus = 0;
        const cv::Rect frameRect(0, 0, scene.Size.Width, scene.Size.Height);
        std::vector<int> shown;  // 0 none, 1 partial, 2 whole
        int previousX = 0;
        for (int frame = 0; frame < scene.Frames; ++frame) {
            const TFrameTruth truth = small.Render(scene, frame).Truth;
            const cv::Rect& box = truth.NumberBox;
            ++seen[truth.Visibility];
            shown.push_back(truth.Visibility == TVisibility::Whole ? 2 : truth.Visibility == TVisibility::Partial ? 1 : 0);
            if (frame > 0) {
                EXPECT_EQ(box.x > previousX, scene.MovingRight) << "frame " << frame;
            }
            previousX = box.x;
            const int inFrame = static_cast<int>(std::count_if(truth.DigitBoxes.begin(), truth.DigitBoxes.end(),
                                                               [&](const cv::Rect& d) { return (d & frameRect) == d; }));
            EXPECT_EQ(truth.DigitsInFrame, inFrame);

            if (truth.Visibility == TVisibility::Whole && frame % 3 != 0)
                continue;  // whole frames are checked above
            const cv::Mat ink = NumberInk(small, scene, frame);
            double strongest = 0;
            cv::minMaxLoc(cv::abs(ink), nullptr, &strongest);
            const cv::Rect inked = InkBox(ink, 0.25 * strongest);
            switch (truth.Visibility) {
            case TVisibility::None:
                EXPECT_EQ(strongest, 0) << "frame " << frame;
                break;
            case TVisibility::Partial: {
                // The ink shown runs on to the edge the box crosses, but for a gap between digits.
                EXPECT_GT(strongest, 10) << "frame " << frame;
                EXPECT_EQ(inked & Grown(box & frameRect, 2), inked) << "frame " << frame;
                const int gap = scene.DigitHeight * 6 / 10;
                if (box.x < 0) {
                    EXPECT_LE(inked.x, gap) << "frame " << frame << " " << inked;
                }
                if (box.br().x > frameRect.width) {
                    EXPECT_GE(inked.br().x, frameRect.width - gap) << "frame " << frame << " " << inked;
                }
                break;
            }
            case TVisibility::Whole:
                EXPECT_EQ(inked & Grown(box, 2), inked) << "frame " << frame;
                break;
            }
        }
        // In, then out: the visibility rises and then falls.
        const auto peak = std::max_element(shown.begin(), shown.end());
        EXPECT_TRUE(std::is_sorted(shown.begin(), peak + 1));
        EXPECT_TRUE(std::is_sorted(peak, shown.end(), std::greater<int>()));
    }
    EXPECT_GT(seen[TVisibility::None], 0);
    EXPECT_GT(seen[TVisibility::Partial], 0);
    EXPECT_GT(seen[TVisibility::Whole], 0);
}

TEST_F(SceneRendererTest, BadOptionsAreRefused)
{
    struct TCase {
        const char* Expected;  // in the message
        std::function<void(TSceneOptions&)> Set;
    };
    const TCase cases[] = {
        {"frames per wagon 0", [](TSceneOptions& o) { o.FramesPerWagon = 0; }},
        {"frames per wagon 1001", [](TSceneOptions& o) { o.FramesPerWagon = 1001; }},
        {"100x100 is outside 320x240..1920x1080", [](TSceneOptions& o) { o.MinSize = {100, 100}; }},
        {"3840x2160 is outside", [](TSceneOptions& o) { o.MaxSize = {3840, 2160}; }},
        {"640x480 exceeds the largest 320x240", [](TSceneOptions& o) { o.MinSize = {640, 480}, o.MaxSize = {320, 240}; }},
        {"no camera frame size lies between", [](TSceneOptions& o) { o.MinSize = {330, 250}, o.MaxSize = {340, 260}; }},
        {"smallest digit height 7 is outside 8..80", [](TSceneOptions& o) { o.MinDigitHeight = 7; }},
        {"smallest digit height 30 exceeds the largest 20",
         [](TSceneOptions& o) { o.MinDigitHeight = 30, o.MaxDigitHeight = 20; }},
        {"50 is too high for 320x240 frames", [](TSceneOptions& o) { o.MaxDigitHeight = 50; }},
        {"font 6 is not one of", [](TSceneOptions& o) { o.Fonts = {0, 6}; }},
        {"font -1 is not one of", [](TSceneOptions& o) { o.Fonts = {-1}; }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Expected);
        TSceneOptions options;
        test.Set(options);
        try {
            TSceneRenderer refused(options);
            ADD_FAILURE() << "accepted";
        } catch (const TSceneError& error) {
            EXPECT_NE(std::string(error.what()).find(test.Expected), std::string::npos) << error.what();
        }
    }
}

TEST_F(SceneRendererTest, BadScenesAreRefused)
{
    struct TCase {
        const char* Expected;
        std::function<void(TWagonScene&, int&)> Set;
    };
    const TCase cases[] = {
        {"not eight digits", [](TWagonScene& s, int&) { s.Number = "1234567"; }},
        {"not eight digits", [](TWagonScene& s, int&) { s.Number = "1234567X"; }},
        {"font 9", [](TWagonScene& s, int&) { s.Font = 9; }},
        {"frame size 64x64", [](TWagonScene& s, int&) { s.Size = {64, 64}; }},
        {"digit height 60 is too high", [](TWagonScene& s, int&) { s.Size = {320, 240}, s.DigitHeight = 60; }},
        {"frame 12 is outside 0..11", [](TWagonScene& s, int& frame) { s.Frames = 12, frame = 12; }},
        {"frame -1", [](TWagonScene&, int& frame) { frame = -1; }},
        {"defocus 9", [](TWagonScene& s, int&) { s.Camera.Defocus = 9; }},
        {"noise nan", [](TWagonScene& s, int&) { s.Camera.Noise = std::nan(""); }},
        {"JPEG quality 101", [](TWagonScene& s, int&) { s.Camera.JpegQuality = 101; }},
        {"weathering 2", [](TWagonScene& s, int&) { s.Weathering = 2; }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Expected);
        TWagonScene scene = renderer.Wagon(1, 1);
        int frame = 0;
        test.Set(scene, frame);
        try {
            renderer.Render(scene, frame);
            ADD_FAILURE() << "accepted";
        } catch (const TSceneError& error) {
            EXPECT_NE(std::string(error.what()).find(test.Expected), std::string::npos) << error.what();
        }
    }
}

// tests/data/frames is what `make_scenes --seed 71 --wagons 4 --frames-per-wagon 4
// --size 320x240-800x600` writes: the generator still draws those frames pixel for
// pixel (the JPEG ones as the same compression leaves them) with their truth.
TEST_F(SceneRendererTest, ReproducesTheShippedFrames)
{
    const fs::path folder = fs::path(RAILNUM_TEST_DATA_DIR) / "frames";
    std::ifstream truth(folder / "truth.csv");
    ASSERT_TRUE(truth) << folder;
    std::string line;
    std::getline(truth, line);
    ASSERT_EQ(line.rfind("wagon,frame,file,number,visible,x,y,width,height,font,polarity,digit_height,", 0), 0u);
    TSceneOptions options;
    options.FramesPerWagon = 4;
    options.MaxSize = {800, 600};
    TSceneRenderer shipped(options);
    int frames = 0;
    while (std::getline(truth, line)) {
        SCOPED_TRACE(line);
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ',');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 12u);
        const TWagonScene scene = shipped.Wagon(71, std::stoull(fields[0]));
        const TSceneFrame frame = shipped.Render(scene, std::stoi(fields[1]) - 1);
        EXPECT_EQ(fields[3], scene.Number);
        EXPECT_EQ(fields[4], ToString(frame.Truth.Visibility));
        const cv::Rect& box = frame.Truth.NumberBox;
        EXPECT_EQ(fields[5] + "," + fields[6] + "," + fields[7] + "," + fields[8],
                  std::to_string(box.x) + "," + std::to_string(box.y) + "," + std::to_string(box.width) + "," +
                      std::to_string(box.height));
        EXPECT_EQ(fields[9], SceneFonts()[scene.Font].Name);
        EXPECT_EQ(fields[10], ToString(PolarityOf(scene)));
        EXPECT_EQ(fields[11], std::to_string(scene.DigitHeight));
        const cv::Mat file = cv::imread((folder / fields[2]).string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(file.empty());
        cv::Mat expected = frame.Image;
        if (scene.Camera.JpegQuality > 0) {
            std::vector<uchar> jpeg;
            cv::imencode(".jpg", frame.Image, jpeg, {cv::IMWRITE_JPEG_QUALITY, scene.Camera.JpegQuality});
            expected = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
        }
        EXPECT_TRUE(SamePixels(file, expected));
        ++frames;
    }
    EXPECT_EQ(frames, 16);
}

} // namespace
