/*
 * Tests the drawing of synthetic wagon scenes: the options shape the scenes, a scene and a frame
 * number settle the pixels, and the truth that comes with a frame agrees with what is painted. The
 * renderer makes a scene from a seed and a wagon number; a test then alters the scene's fields and
 * renders it. Pixel checks often render twice with one field changed and study the difference,
 * which works only while the two scenes are alike in everything else. Options and scenes out of
 * range must be refused with a message that names the fault, and stored frames must come out again
 * pixel for pixel.
 */
#include "scenes/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/WagonNumber.h"

namespace {

namespace fs = std::filesystem;

// The scene as a photo, its fields in range.
void Photographed(TWagonScene& scene)
{
    scene.Photo.Taken = true;
    // A photo with several frames, motion blur or keystone is refused. Clearing these first leaves
    // a case that then spoils one field with that field's message, not one of these.
    scene.Frames = 1;
    scene.Camera.MotionBlur = scene.Camera.Keystone = 0;
}

bool SamePixels(const cv::Mat& a, const cv::Mat& b)
{
    // The order matters: cv::norm raises an error for matrices of different size or type, and &&
    // stops before it gets there. The infinity norm is the largest difference in any channel, so 0
    // means that the pixels are identical.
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
    // Converted to floats before the subtraction, since 8-bit values saturate at 0 and would lose
    // paint darker than the body: 25 - 180 has to stay -155.
    renderer.Render(scene, frame).Image.convertTo(with, CV_32F);
    renderer.Render(unnumbered, frame).Image.convertTo(without, CV_32F);
    cv::Mat difference = with - without;
    // Brings a colour difference down to one channel, which the masks and cv::minMaxLoc need, and
    // keeps its sign. Paint (225, 230, 230) on a body (40, 50, 110) differs by 185, 180 and 120, a
    // mean of about 162.
    if (difference.channels() == 3)
        cv::transform(difference, difference, cv::Matx13f(1.0f / 3, 1.0f / 3, 1.0f / 3));
    return difference;
}

// The bounding box of the pixels whose |ink| reaches `least`; empty when none does.
cv::Rect InkBox(const cv::Mat& ink, double least)
{
    // A threshold of 0 marks every pixel, so when `least` is a share of the strongest ink and
    // there is no ink, the box is the whole frame, not an empty one. Callers have to look at the
    // strongest ink first.
    cv::Mat mask = cv::abs(ink) >= least;
    return cv::boundingRect(mask);
}

// The result may reach past the frame, with a negative corner too. That does no harm when
// rectangles are compared, but it has to be cut to the frame before it picks out pixels of an
// image.
cv::Rect Grown(const cv::Rect& box, int by)
{
    return cv::Rect(box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by);
}

// The box is where the number's solid ink is, to 2 pixels each side, and holds all its
// ink, faint edges too, within 2 pixels.
void ExpectBoxTightToInk(const cv::Mat& ink, double strongest, const cv::Rect& box)
{
    // With the strongest ink at 160, the solid box takes in pixels from 64 up and the other those
    // from 16 up. The solid box is held to the truth in both directions, so a truth box too large
    // fails as well as one too small; the faint one only must not stick out.
    const cv::Rect solid = InkBox(ink, 0.4 * strongest);
    const cv::Rect all = InkBox(ink, 0.1 * strongest);
    EXPECT_LE(std::abs(solid.x - box.x), 2) << solid << " " << box;
    EXPECT_LE(std::abs(solid.y - box.y), 2) << solid << " " << box;
    EXPECT_LE(std::abs(solid.br().x - box.br().x), 2) << solid << " " << box;
    EXPECT_LE(std::abs(solid.br().y - box.br().y), 2) << solid << " " << box;
    // The intersection of two rectangles equals the first just when the first lies within the
    // second. The tests below use the same form wherever one box has to hold another.
    EXPECT_EQ(all & Grown(box, 2), all) << all << " " << box;
}

// A scene whose camera adds no blur, noise, light gradient or shadow.
TWagonScene CleanScene(const TSceneRenderer& renderer, std::uint64_t wagon)
{
    // The seed is fixed, so the wagon number alone picks the scene. Number, font, paints, size,
    // frame count and split stay as drawn for that wagon; a test that relies on one of them sets
    // it itself.
    TWagonScene scene = renderer.Wagon(11, wagon);
    scene.Camera = TCamera{};
    scene.Weathering = 0;
    return scene;
}

// Where the number's paint covers at least `share` of the body: its ink against the
// body's own shade under it, so that the ribs' and the light's shading do not count;
// CV_8U, 255 there.
cv::Mat Painted(TSceneRenderer& renderer, const TWagonScene& scene, int frame, double share)
{
    TWagonScene unnumbered = scene;
    unnumbered.NumberPaint = scene.BodyColour;
    cv::Mat with, body;
    renderer.Render(scene, frame).Image.convertTo(with, CV_32F);
    renderer.Render(unnumbered, frame).Image.convertTo(body, CV_32F);
    // Dividing by the body's value takes the shading out: paint 225 on a body of 100 gives 1.25,
    // and the same place at half the light, 112.5 on 50, gives 1.25 again. The floor of 8 keeps a
    // nearly black body pixel from inflating the quotient or dividing by zero.
    cv::Mat paint = (with - body) / cv::max(body, 8.0);
    if (paint.channels() == 3)
        cv::transform(paint, paint, cv::Matx13f(1.0f / 3, 1.0f / 3, 1.0f / 3));
    // Dark paint gives negative quotients. With the sign turned, the paint has the largest values
    // in either polarity and one threshold serves both.
    if (PolarityOf(scene) == TPolarity::DarkOnLight)
        paint = -paint;
    double strongest = 0;
    cv::minMaxLoc(paint, nullptr, &strongest);
    // The threshold goes by the strongest paint found, so the scene must show some: with a share
    // of 0.25 and a strongest value of 1.2, pixels from 0.3 up count as painted. A strongest value
    // of 0 would mark bare body as well.
    return paint >= share * strongest;
}

// The holes in the paint inside the box: components of its unpainted pixels that do not
// reach the box's edge, of `least` pixels or more.
int Holes(const cv::Mat& painted, const cv::Rect& box, int least)
{
    // This is a view into the image, and OpenCV raises an error if the box reaches outside it, so
    // callers cut the box to the frame first.
    const cv::Mat unpainted = painted(box) == 0;
    cv::Mat labels, stats, centroids;
    // Unpainted pixels join only along their sides. A thin slanting stroke whose pixels touch at
    // their corners therefore still closes a counter; joining across corners would let the hole
    // leak out through it.
    const int components = cv::connectedComponentsWithStats(unpainted, labels, stats, centroids, 4);
    int holes = 0;
    // Label 0 is the background of the labelling, here the painted pixels, so the components begin
    // at 1.
    for (int c = 1; c < components; ++c) {
        const int x = stats.at<int>(c, cv::CC_STAT_LEFT), y = stats.at<int>(c, cv::CC_STAT_TOP);
        const int width = stats.at<int>(c, cv::CC_STAT_WIDTH), height = stats.at<int>(c, cv::CC_STAT_HEIGHT);
        // In a box 30 wide, a component at x 12 and 8 wide ends at 20 and is enclosed; one at x 22
        // ends at 30, touches the edge and belongs to the outside. The condition adds 1 or 0 to
        // the count.
        holes += x > 0 && y > 0 && x + width < box.width && y + height < box.height &&
                 stats.at<int>(c, cv::CC_STAT_AREA) >= least;
    }
    return holes;
}

// The ink between neighbouring digits, pixels: gaps[i] between digits i and i + 1.
std::vector<int> DigitGaps(const TFrameTruth& truth)
{
    // Right edges are exclusive: a digit that ends at 120 with the next starting at 123 leaves a
    // gap of 3, touching boxes leave 0 and overlapping ones a negative gap. The eight boxes give
    // seven gaps, and gaps[3] is the one a split number widens.
    std::vector<int> gaps;
    for (std::size_t d = 0; d + 1 < truth.DigitBoxes.size(); ++d)
        gaps.push_back(truth.DigitBoxes[d + 1].x - truth.DigitBoxes[d].br().x);
    return gaps;
}

// A share is the part of the wagons painted that way: 0 for none, 1 for each of them, and anything
// between leaves it to each wagon's draw.
TSceneOptions PaintedOptions(double stencilShare, double splitShare)
{
    TSceneOptions options;
    options.StencilShare = stencilShare;
    options.SplitShare = splitShare;
    return options;
}

// Photos of every wagon, of every size and digit height, or (`smallest`) of sizes quick
// to draw.
TSceneOptions PhotoOptions(bool smallest = false)
{
    TSceneOptions options;
    options.PhotoShare = 1;
    options.MaxSize = smallest ? TFrameSize{800, 600} : LargestFrame;
    options.MinDigitHeight = 10;
    // A number of eight digits is allowed 7.5 digit heights of width. Digits of 100 px thus take
    // 750 px, which fits the 800 px frame, and digits of 300 px take 2,250 px, which fits the
    // largest frame of 3,840 px.
    options.MaxDigitHeight = smallest ? 100 : LargestDigitHeight;
    return options;
}

TSceneOptions NoNumberOptions(double photoShare)
{
    TSceneOptions options;
    options.PhotoShare = photoShare;
    options.NoNumberShare = 1;
    return options;
}

// A photo's view: the lens's field of view, the camera's yaw and pitch (degrees), the
// lens's barrel, where the number's middle is (shares of the width and height).
TPhoto View(double fieldOfView, double yaw, double pitch, double barrel, double numberX, double numberY)
{
    // Taken stays as TPhoto sets it, so a view alone does not make a scene a photo; CleanPhoto
    // turns it on.
    TPhoto photo;
    photo.FieldOfView = fieldOfView;
    photo.Yaw = yaw;
    photo.Pitch = pitch;
    photo.Barrel = barrel;
    photo.NumberX = numberX;
    photo.NumberY = numberY;
    return photo;
}

// The margins are in the order left, top, right, bottom, measured outwards from the number's ink;
// a negative one cuts into the ink. The photo is taken by value, so the view passed in is not
// altered.
TPhoto Cropped(TPhoto photo, std::array<int, 4> margins)
{
    photo.Cropped = true;
    photo.CropMargins = margins;
    return photo;
}

// A clean scene of the wagon photographed as `photo` says, its digits `height` high in a
// photo of `size`, painted solid and evenly spaced.
TWagonScene CleanPhoto(const TSceneRenderer& renderer, std::uint64_t wagon, TPhoto photo, TFrameSize size, int height)
{
    // CleanScene has to come first, as it replaces the whole camera, and a photo that kept the
    // wagon's motion blur or keystone would be refused. Stencil and split are reset as well, so
    // the result does not depend on the options the renderer was made with.
    TWagonScene scene = CleanScene(renderer, wagon);
    photo.Taken = true;
    scene.Photo = photo;
    scene.Frames = 1;
    scene.Size = size;
    scene.DigitHeight = height;
    scene.Stencil = TStencil{};
    scene.Split = TNumberSplit{};
    return scene;
}

// The pixels whose |ink| reaches `least`, in each digit's box: how many.
std::vector<int> InkPerDigit(const cv::Mat& ink, const TFrameTruth& truth, double least)
{
    const cv::Mat strong = cv::abs(ink) >= least;
    // A digit's box may reach past the picture. Cutting it first keeps the view within the matrix,
    // and a digit wholly outside leaves an empty rectangle, which counts 0.
    const cv::Rect picture(0, 0, ink.cols, ink.rows);
    std::vector<int> counts;
    for (const cv::Rect& digit : truth.DigitBoxes)
        counts.push_back(cv::countNonZero(strong(digit & picture)));
    return counts;
}

class SceneRendererTest : public ::testing::Test {
protected:
    // Has the default options. GoogleTest builds the fixture anew for each test, so nothing drawn
    // in one test carries over to the next.
    TSceneRenderer renderer;
};

TEST_F(SceneRendererTest, TheSameSeedGivesTheSamePixels)
{
    struct TCase {
        const char* Name;
        TSceneOptions Options;
    };
    const TCase cases[] = {{"solid, even", PaintedOptions(0, 0)},
                           {"stencilled and split", PaintedOptions(1, 1)},
                           {"photographed", PhotoOptions(true)},
                           {"no number, photographed or not", NoNumberOptions(0.5)}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const TSceneOptions& options = test.Options;
        // Hides the fixture's renderer of the same name, since each case needs its own options.
        TSceneRenderer renderer(options);
        const TWagonScene scene = renderer.Wagon(5, 3);
        // The cases use stencil and split shares of 0 or 1 only, so chance has no part here and
        // the option tells what the scene must hold.
        EXPECT_EQ(scene.Stencil.Cut, options.StencilShare > 0);
        EXPECT_EQ(scene.Split.Gap > 0, options.SplitShare > 0);
        const int frame = scene.Frames / 3;
        const cv::Mat first = renderer.Render(scene, frame).Image;
        renderer.Render(renderer.Wagon(5, 4), 0);  // another wagon between, so that nothing cached is reused
        EXPECT_TRUE(SamePixels(first, renderer.Render(scene, frame).Image));

        // A renderer that has drawn nothing before must reach the same scene and pixels, which
        // shows that neither depends on the calls made earlier.
        TSceneRenderer fresh(options);
        const TWagonScene again = fresh.Wagon(5, 3);
        EXPECT_EQ(again.Number, scene.Number);
        EXPECT_EQ(again.Detail, scene.Detail);
        EXPECT_EQ(again.Photo, scene.Photo);
        EXPECT_EQ(again.Stamp, scene.Stamp);
        EXPECT_TRUE(SamePixels(first, fresh.Render(again, frame).Image));

        const TWagonScene other = fresh.Wagon(6, 3);
        EXPECT_NE(other.Detail, scene.Detail);
        EXPECT_FALSE(SamePixels(first, fresh.Render(other, other.Frames / 3).Image));
        // A scene of one frame has no next frame to compare. From two frames on, Frames / 3 + 1 is
        // within range: 2 frames give frame 1, 12 give frame 5.
        if (scene.Frames > 1) {
            EXPECT_FALSE(SamePixels(first, fresh.Render(scene, frame + 1).Image));
        }
    }
}

TEST_F(SceneRendererTest, NumbersAreWagonNumbers)
{
    std::set<std::string> numbers;
    for (std::uint64_t wagon = 0; wagon < 300; ++wagon) {
        const TWagonScene scene = renderer.Wagon(1, wagon);
        EXPECT_TRUE(HasValidCheckDigit(scene.Number)) << scene.Number;
        numbers.insert(scene.Number);
    }
    // Numbers are drawn by chance and may coincide, so up to four repeats among the 300 are let
    // pass. A generator that ignored the wagon number would leave a single one.
    EXPECT_GT(numbers.size(), 295u);
}

TEST_F(SceneRendererTest, WagonsFollowTheOptions)
{
    // Set changes the default options, or replaces them outright, and Holds must then be true of
    // each of 40 wagons. A failure names the case and the wagon.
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
             // Sizes come from a list of camera frames, not from anywhere within the range, and
             // these three are the ones on it that lie between 600x400 and 900x700.
             return s.Size == TFrameSize{640, 480} || s.Size == TFrameSize{704, 576} || s.Size == TFrameSize{800, 600};
         }},
        {"grey", [](TSceneOptions& o) { o.Colour = TColourChoice::Grey; }, [](const TWagonScene& s) { return !s.Colour; }},
        {"PNG", [](TSceneOptions& o) { o.Format = TFormatChoice::Png; },
         [](const TWagonScene& s) { return s.Camera.JpegQuality == 0; }},
        {"JPEG", [](TSceneOptions& o) { o.Format = TFormatChoice::Jpeg; },
         [](const TWagonScene& s) { return s.Camera.JpegQuality >= 35 && s.Camera.JpegQuality <= 95; }},
        {"one font", [](TSceneOptions& o) { o.Fonts = {3}; }, [](const TWagonScene& s) { return s.Font == 3; }},
        {"frames", [](TSceneOptions& o) { o.FramesPerWagon = 5; }, [](const TWagonScene& s) { return s.Frames == 5; }},
        {"solid, even", [](TSceneOptions&) {},
         [](const TWagonScene& s) { return !s.Stencil.Cut && s.Split.Gap == 0 && s.Split.Mark == TGapMark::None; }},
        {"stencilled", [](TSceneOptions& o) { o.StencilShare = 1; },
         [](const TWagonScene& s) {
             const TStencil& t = s.Stencil;
             return t.Cut && t.BridgeWidth >= 0.05 && t.BridgeWidth <= 0.14 && (t.BridgesAbove || t.BridgesBelow) &&
                    t.Bands >= 0 && t.Bands <= 2 && s.Split.Gap == 0;
         }},
        {"split, in frames of 320 px", [](TSceneOptions& o) { o.SplitShare = 1, o.MinSize = o.MaxSize = {320, 240}; },
         [](const TWagonScene& s) {
             // The gap is measured in digit heights and adds to the 7.5 that the digits may take.
             // With a gap of 1 in a frame 320 px wide the digits can be at most 37 px high, as 320
             // / 8.5 is 37.6.
             return !s.Stencil.Cut && s.Split.Gap >= 0.3 && s.Split.Gap <= 2 &&
                    s.DigitHeight * (7.5 + s.Split.Gap) <= s.Size.Width;
         }},
        {"photographed, up to 4K and 300 px", [](TSceneOptions& o) { o = PhotoOptions(); },
         [](const TWagonScene& s) {
             // Width is what limits the height here: digits of 300 px need a photo at least 2,250
             // px wide, so the largest heights can come up only with the large sizes.
             return s.Photo.Taken && s.Frames == 1 && s.Camera.MotionBlur == 0 && s.Camera.Keystone == 0 &&
                    s.DigitHeight >= 10 && s.DigitHeight <= 300 && s.DigitHeight * 7.5 <= s.Size.Width &&
                    s.Size.Width <= 3840 && s.Size.Height <= 2160 && HasWagonNumber(s);
         }},
        {"photographed, split", [](TSceneOptions& o) { o = PhotoOptions(true), o.SplitShare = 1; },
         [](const TWagonScene& s) { return s.Photo.Taken && s.DigitHeight * (7.5 + s.Split.Gap) <= s.Size.Width; }},
        {"no number", [](TSceneOptions& o) { o.NoNumberShare = 1, o.SplitShare = 0.5; },
         [](const TWagonScene& s) {
             // The width needed goes by the count of digits: seven need about 6.6 digit heights,
             // eleven about 10.3, and none need nothing. A side with no digits must carry a stamp.
             // The split share of 0.5 must have no effect, since only a wagon's eight digits can
             // be split.
             const std::size_t digits = s.Number.size();
             return !HasWagonNumber(s) && (digits == 7 || digits == 11 || (digits == 0 && !s.Stamp.empty())) &&
                    s.Split.Gap == 0 && s.DigitHeight * 7.5 * digits / 8 <= s.Size.Width && !s.Photo.Taken;
         }},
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
    TSceneRenderer halfPainted(PaintedOptions(0.5, 0.5));
    // These sets gather what comes up over 40 wagons, and their sizes are compared below. The
    // checks are repeatable because the seed is fixed; a change in the order of the random draws
    // may change what turns up.
    std::set<bool> colours, jpeg, polarities, bands;
    std::set<std::string> letterings;
    std::set<TGapMark> marks;
    std::set<std::pair<bool, bool>> bridges;
    for (std::uint64_t wagon = 0; wagon < 40; ++wagon) {
        const TWagonScene scene = renderer.Wagon(2, wagon);
        colours.insert(scene.Colour);
        jpeg.insert(scene.Camera.JpegQuality > 0);
        polarities.insert(PolarityOf(scene) == TPolarity::LightOnDark);
        const TWagonScene painted = halfPainted.Wagon(2, wagon);
        letterings.insert(LetteringOf(painted));
        // The mark is gathered only from split numbers, and below, bridges and bands only from
        // stencilled ones: in other scenes the fields do not describe anything painted and could
        // fill the sets wrongly.
        if (painted.Split.Gap > 0)
            marks.insert(painted.Split.Mark);
        if (painted.Stencil.Cut) {
            bridges.emplace(painted.Stencil.BridgesAbove, painted.Stencil.BridgesBelow);
            bands.insert(painted.Stencil.Bands > 0);
        }
    }
    EXPECT_EQ(colours.size(), 2u);
    EXPECT_EQ(jpeg.size(), 2u);
    EXPECT_EQ(polarities.size(), 2u);
    EXPECT_EQ(letterings, (std::set<std::string>{"solid", "stencilled", "split", "stencilled, split"}));
    EXPECT_EQ(marks.size(), 3u);
    // Three and not four: above, below and both. A stencil with no bridges at all is a scene that
    // Render refuses.
    EXPECT_EQ(bridges.size(), 3u);
    EXPECT_EQ(bands.size(), 2u);

    // Every kind of photo, every kind of side without the number, 4K photos and digits of
    // every octave.
    TSceneRenderer photos(PhotoOptions()), unnumbered(NoNumberOptions(0));
    std::set<std::string> shots;
    std::set<std::size_t> lengths;
    std::set<int> octaves;
    bool fourK = false;
    // Three ways to write date and time: with dashes and seconds, with dots and no seconds, with
    // slashes and seconds. std::regex_match has to match the whole stamp, so text before or after
    // it fails too.
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d|\d\d\.\d\d\.\d{4} \d\d:\d\d|\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
    for (std::uint64_t wagon = 0; wagon < 60; ++wagon) {
        const TWagonScene photo = photos.Wagon(2, wagon);
        shots.insert(ShotOf(photo));
        // Numbers the doublings above 10 px by cutting off the logarithm: 19 px gives 0.93 and so
        // 0, 20 px gives 1, and 300 px gives 4.9 and so 4. The options start at 10 px, so the
        // logarithm is not negative.
        octaves.insert(static_cast<int>(std::log2(photo.DigitHeight / 10.0)));
        fourK = fourK || photo.Size == LargestFrame;
        const TWagonScene other = unnumbered.Wagon(2, wagon);
        lengths.insert(other.Number.size());
        if (!other.Stamp.empty()) {
            EXPECT_TRUE(std::regex_match(other.Stamp, stamp)) << other.Stamp;
        }
    }
    EXPECT_EQ(shots, (std::set<std::string>{"square-on", "perspective", "fisheye", "tight crop"}));
    EXPECT_EQ(lengths, (std::set<std::size_t>{0, 7, 11}));
    EXPECT_EQ(octaves, (std::set<int>{0, 1, 2, 3, 4}));  // 10-19 px .. 160-300 px
    EXPECT_TRUE(fourK);
}

// A wagon stencilled or split is the same wagon but for its number's paint (and, split,
// digits no higher than let the wider number fit).
TEST_F(SceneRendererTest, TheSharesChangeOnlyTheNumbersPaint)
{
    // Nor do photos and sides without the number change the wagons that are neither.
    TSceneOptions mixed;
    mixed.PhotoShare = mixed.NoNumberShare = 0.5;
    TSceneRenderer some(mixed);
    int unchanged = 0;
    for (std::uint64_t wagon = 0; wagon < 40; ++wagon) {
        const TWagonScene plain = renderer.Wagon(7, wagon), scene = some.Wagon(7, wagon);
        EXPECT_EQ(scene.Kind, plain.Kind);
        EXPECT_EQ(scene.Font, plain.Font);
        EXPECT_EQ(scene.NumberPaint, plain.NumberPaint);
        EXPECT_EQ(scene.Detail, plain.Detail);
        // The fields compared above must agree for each wagon. Those below may differ in a photo
        // or on a side without the number, so only wagons that are neither go on.
        if (scene.Photo.Taken || !HasWagonNumber(scene))
            continue;
        ++unchanged;
        EXPECT_EQ(scene.Number, plain.Number);
        EXPECT_EQ(scene.Size, plain.Size);
        EXPECT_EQ(scene.DigitHeight, plain.DigitHeight);
        EXPECT_EQ(scene.Camera.Noise, plain.Camera.Noise);
        EXPECT_EQ(scene.Camera.Tilt, plain.Camera.Tilt);
        EXPECT_EQ(scene.Frames, plain.Frames);
        EXPECT_TRUE(scene.Stamp.empty());
    }
    // Without this the test would pass even if each wagon had been skipped above.
    EXPECT_GT(unchanged, 0);

    TSceneRenderer stencilled(PaintedOptions(1, 0)), split(PaintedOptions(0, 1));
    for (std::uint64_t wagon = 0; wagon < 20; ++wagon) {
        SCOPED_TRACE("wagon " + std::to_string(wagon));
        const TWagonScene plain = renderer.Wagon(7, wagon);
        for (const TWagonScene& painted : {stencilled.Wagon(7, wagon), split.Wagon(7, wagon)}) {
            // The wider number has to fit the same frame, which may force lower digits: 320 px
            // allow 42 px digits when evenly spaced (320 / 7.5) but only 33 px with a gap of 2
            // (320 / 9.5). A stencil takes no room, so its height must stay the same.
            if (painted.Split.Gap > 0) {
                EXPECT_LE(painted.DigitHeight, plain.DigitHeight);
            } else {
                EXPECT_EQ(painted.DigitHeight, plain.DigitHeight);
            }
            EXPECT_EQ(painted.Number, plain.Number);
            EXPECT_EQ(painted.Kind, plain.Kind);
            EXPECT_EQ(painted.Size, plain.Size);
            EXPECT_EQ(painted.Font, plain.Font);
            EXPECT_EQ(painted.NumberPaint, plain.NumberPaint);
            EXPECT_EQ(painted.Camera.Noise, plain.Camera.Noise);
            EXPECT_EQ(painted.Camera.JpegQuality, plain.Camera.JpegQuality);
            EXPECT_EQ(painted.Detail, plain.Detail);
        }
    }
}

TEST_F(SceneRendererTest, FramesHaveTheScenesSizeAndChannels)
{
    for (const bool colour : {true, false}) {
        TWagonScene scene = renderer.Wagon(3, colour ? 1 : 2);
        // Set by hand, because the wagon's own draw could be either, and the image type expected
        // below must be certain.
        scene.Colour = colour;
        scene.Size = {352, 288};
        const cv::Mat image = renderer.Render(scene, 0).Image;
        EXPECT_EQ(image.cols, 352);
        EXPECT_EQ(image.rows, 288);
        EXPECT_EQ(image.type(), colour ? CV_8UC3 : CV_8UC1);
    }
}

// The box is where the number's paint is, tight to it, and as high as the digits asked,
// in every face, both polarities, turned and tilted, stencilled and split.
TEST_F(SceneRendererTest, TheNumberBoxHoldsTheNumbersInk)
{
    // Rows that leave out the last two fields are solid and evenly spaced. Gap is in digit
    // heights, so the row with 36 px and a gap of 2 moves the second half of the number by 72 px.
    struct TCase {
        int Font;
        int Height;
        TFrameSize Size;
        bool LightOnDark;
        double Tilt;
        double Keystone;
        bool Stencilled = false;
        double Gap = 0;
    };
    const TCase cases[] = {
        {0, 14, {320, 240}, true, 0, 0},      {1, 40, {640, 480}, false, 0, 0},  {2, 24, {640, 480}, true, 2.5, 0.04},
        {3, 30, {800, 600}, false, -2.5, -0.04}, {4, 18, {640, 480}, true, 1, 0}, {5, 22, {352, 288}, false, 0, 0.03},
        {2, 32, {320, 240}, false, 0, 0},     {5, 14, {640, 480}, true, -1, 0},
        {1, 36, {800, 600}, true, 0, 0, true, 2}, {3, 20, {320, 240}, false, 2, 0.03, true, 0.3},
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
        scene.Stencil.Cut = test.Stencilled;
        scene.Stencil.Bands = 1;
        scene.Split.Gap = test.Gap;
        // Fixed paints far apart in shade, 25 against about 180 or 225 against 40, so that the ink
        // stands out clearly and each case has the polarity it names, whatever the wagon drew.
        scene.BodyColour = test.LightOnDark ? cv::Vec3b(40, 50, 110) : cv::Vec3b(180, 182, 180);
        scene.NumberPaint = test.LightOnDark ? cv::Vec3b(225, 230, 230) : cv::Vec3b(25, 25, 25);
        const TFrameTruth truth = renderer.Render(scene, 0).Truth;
        ASSERT_EQ(truth.Visibility, TVisibility::Whole);
        EXPECT_EQ(truth.DigitsInFrame, 8);

        const cv::Mat ink = NumberInk(renderer, scene, 0);
        // Light paint might give a lightest of 160 and a darkest near 0, dark paint the reverse.
        // Comparing the two sizes tells the polarity from the pixels alone, and the larger one
        // sets the thresholds for the box.
        double darkest = 0, lightest = 0;
        cv::minMaxLoc(ink, &darkest, &lightest);
        // The paint is lighter than the body, or darker, as the scene says.
        EXPECT_EQ(lightest > -darkest, PolarityOf(scene) == TPolarity::LightOnDark);
        const double strongest = std::max(lightest, -darkest);
        const cv::Rect& box = truth.NumberBox;
        ExpectBoxTightToInk(ink, strongest, box);
        for (const cv::Rect& digit : truth.DigitBoxes)
            EXPECT_EQ(digit & box, digit);
        // Only level numbers are measured, since a tilted row makes the box higher than its
        // digits: 180 px of digits turned by 2.5 degrees rise about 8 px, while digits of 24 px
        // are allowed only 3.9 px over their height.
        if (test.Tilt == 0 && test.Keystone == 0) {
            // Round digits overshoot the flat ones by a few per cent at the top and bottom.
            EXPECT_GE(box.height, test.Height);
            // Digits of 40 px may thus have a box of up to 45 px, as 40 * 1.08 + 2 is 45.2.
            EXPECT_LE(box.height, test.Height * 1.08 + 2);
        }
    }
}

// Through every view the box is where the number's paint is, tight to it: square on,
// turned far either way and tilted, through a fisheye in the middle and off it, at the
// end of every angle at once, and cut down to 300 px digits in a 4K photo.
TEST_F(SceneRendererTest, APhotosBoxHoldsTheNumbersInk)
{
    struct TCase {
        const char* Name;
        TPhoto Photo;
        TFrameSize Size;
        int Height;
        // Degrees, stored in the scene as the camera's tilt. Rows without it are level.
        double Roll = 0;
    };
    const TCase cases[] = {
        {"square on", View(65, 0, 0, 0, 0.5, 0.5), {1280, 720}, 40},
        {"turned right, looking up", View(60, 35, 15, 0, 0.4, 0.5), {1280, 960}, 50},
        {"turned left, looking down, rolled", View(70, -35, -20, 0, 0.6, 0.6), {1024, 768}, 40, 6},
        {"fisheye, above the middle", View(60, 0, 0, 0.7, 0.5, 0.25), {800, 600}, 30},
        {"fisheye, turned, in a corner", View(60, 15, 0, 0.5, 0.75, 0.75), {800, 600}, 24},
        {"every angle at its end", View(100, 40, 25, 0.7, 0.35, 0.6), {640, 480}, 24, -10},
        {"4K, cropped round 300 px digits", Cropped(View(65, 10, 0, 0, 0.5, 0.5), {20, 20, 20, 20}), {3840, 2160}, 300},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const TCase& test = cases[n];
        SCOPED_TRACE(test.Name);
        TWagonScene scene = CleanPhoto(renderer, n, test.Photo, test.Size, test.Height);
        // Has to follow CleanPhoto, which resets the camera and would wipe the roll out.
        scene.Camera.Tilt = test.Roll;
        // Alternates from case to case, so both polarities are seen through the views without a
        // column in the table.
        const bool lightOnDark = n % 2 == 0;
        scene.BodyColour = lightOnDark ? cv::Vec3b(40, 50, 110) : cv::Vec3b(180, 182, 180);
        scene.NumberPaint = lightOnDark ? cv::Vec3b(225, 230, 230) : cv::Vec3b(25, 25, 25);
        const TFrameTruth truth = renderer.Render(scene, 0).Truth;
        ASSERT_EQ(truth.Visibility, TVisibility::Whole);
        EXPECT_EQ(truth.DigitsInFrame, 8);

        const cv::Mat ink = NumberInk(renderer, scene, 0);
        double strongest = 0;
        cv::minMaxLoc(cv::abs(ink), nullptr, &strongest);
        const cv::Rect& box = truth.NumberBox;
        ExpectBoxTightToInk(ink, strongest, box);
        // The box around the number would still be right if a digit in its middle were missing, so
        // each digit's own box must hold solid ink too.
        const std::vector<int> perDigit = InkPerDigit(ink, truth, 0.4 * strongest);
        for (std::size_t d = 0; d < truth.DigitBoxes.size(); ++d) {
            EXPECT_EQ(truth.DigitBoxes[d] & box, truth.DigitBoxes[d]);
            EXPECT_GT(perDigit[d], 0) << "digit " << d;
        }
    }
}

// The view's geometry: a camera turned right sees the side's right further off, its
// digits lower there, and turned left the other way; square on they stand level and
// alike; a fisheye bows a line above the photo's middle, its ends drawn in towards the
// middle. Every way, the number's middle is where the photo puts it, its digits as
// high there as the scene says.
TEST_F(SceneRendererTest, TheViewBendsTheSideAsALensDoes)
{
    using TDigits = std::array<cv::Rect, 8>;
    // Image rows grow downwards, so a larger top means that the digit stands lower in the photo.
    const auto top = [](const cv::Rect& r) { return r.y; };
    struct TCase {
        const char* Name;
        TPhoto Photo;
        std::function<bool(const TDigits&)> Holds;
    };
    // Boxes are whole pixels, so the bounds leave room for rounding. Square on, the first and last
    // digits may differ by 1 px in height. Turned, the far digit must be more than 8 per cent
    // lower: under 46 px against a near one of 50. Through the fisheye, the end digits stand at
    // least 2 px below their neighbours in the middle.
    const TCase cases[] = {
        {"square on", View(60, 0, 0, 0, 0.5, 0.3),
         [&](const TDigits& d) { return std::abs(d[0].height - d[7].height) <= 1 && std::abs(top(d[0]) - top(d[3])) <= 1; }},
        {"turned right", View(60, 30, 0, 0, 0.5, 0.5), [](const TDigits& d) { return d[7].height < 0.92 * d[0].height; }},
        {"turned left", View(60, -30, 0, 0, 0.5, 0.5), [](const TDigits& d) { return d[0].height < 0.92 * d[7].height; }},
        {"fisheye", View(60, 0, 0, 0.6, 0.5, 0.25),
         [&](const TDigits& d) { return top(d[0]) >= top(d[3]) + 2 && top(d[7]) >= top(d[4]) + 2; }},
    };
    const int height = 40;
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TWagonScene scene = CleanPhoto(renderer, 2, test.Photo, {1280, 960}, height);
        scene.Number = "44444444";  // flat-topped digits, all of a height
        const TDigits& digits = renderer.Render(scene, 0).Truth.DigitBoxes;
        EXPECT_TRUE(test.Holds(digits)) << digits[0] << " " << digits[3] << " " << digits[4] << " " << digits[7];
        // The middle lies halfway between the fourth digit's right side and the fifth's left. Down
        // the photo it is taken from the fourth's top and the fifth's bottom, so a slope between
        // the two largely evens out. For the square-on case, 0.5 and 0.3 of 1280x960, it must be
        // within 4 px of (640, 288).
        const double middleX = (digits[3].br().x + digits[4].x) / 2.0;
        const double middleY = (digits[3].y + digits[4].br().y) / 2.0;
        EXPECT_NEAR(middleX, test.Photo.NumberX * scene.Size.Width, 0.1 * height);
        EXPECT_NEAR(middleY, test.Photo.NumberY * scene.Size.Height, 0.1 * height);
        // A turned view makes the digits unequal in height, and the height asked for holds at the
        // number's middle, so the two digits beside the middle are averaged.
        EXPECT_NEAR((digits[3].height + digits[4].height) / 2.0, height, 2);
    }
}

// A cropped photo is the part of the whole photo within its margins of the number's
// ink, pixel for pixel (the defocus brought in from beyond its edges and the stamp
// included), with the truth moved with it: margins of nothing touch the ink on every
// side, a negative one cuts into it (the number then across the edge), wide ones stop
// at the photo's edges.
TEST_F(SceneRendererTest, ACropIsThePartOfThePhotoRoundTheInk)
{
    struct TCase {
        std::array<int, 4> Margins;
        TVisibility Visibility;
    };
    // A margin of -1 on the left or -2 on the right puts the edge inside the ink, which is enough
    // to make the number partial. Margins of 4000 reach past the photo on each side, so the crop
    // becomes the whole photo.
    const TCase cases[] = {{{0, 0, 0, 0}, TVisibility::Whole},
                           {{3, 5, 7, 9}, TVisibility::Whole},
                           {{-1, 0, -2, 0}, TVisibility::Partial},
                           {{4000, 4000, 4000, 4000}, TVisibility::Whole}};
    TWagonScene whole =
        CleanPhoto(renderer, 4, View(60, 20, 5, 0.1, 0.4, 0.45), {1024, 768}, 36);
    whole.Camera.Defocus = 1.5;
    whole.Stamp = "2026-12-19 16:05:33";
    // The uncropped photo is what each crop is compared with. It has to stay alive through the
    // loop, as `ink` refers to the box inside it.
    const TSceneFrame photo = renderer.Render(whole, 0);
    ASSERT_EQ(photo.Truth.Visibility, TVisibility::Whole);
    const cv::Rect& ink = photo.Truth.NumberBox;
    for (const TCase& test : cases) {
        const std::array<int, 4>& m = test.Margins;
        SCOPED_TRACE("margins " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " + std::to_string(m[2]) + " " +
                     std::to_string(m[3]));
        TWagonScene scene = whole;
        scene.Photo.Cropped = true;
        scene.Photo.CropMargins = m;
        const TSceneFrame frame = renderer.Render(scene, 0);
        const cv::Rect& part = frame.Truth.InPhoto;
        // InPhoto is in the whole photo's coordinates. Ink from (100, 200) to (300, 240) with
        // margins 3, 5, 7, 9 gives a part from (97, 195) to (307, 249); the intersection then cuts
        // off what lies outside the photo.
        EXPECT_EQ(part, cv::Rect(cv::Point(ink.x - m[0], ink.y - m[1]), cv::Point(ink.br().x + m[2], ink.br().y + m[3])) &
                            cv::Rect(0, 0, 1024, 768));
        ASSERT_EQ(frame.Image.size(), part.size());
        EXPECT_TRUE(SamePixels(frame.Image, photo.Image(part)));
        EXPECT_EQ(frame.Truth.Visibility, test.Visibility);
        // The cropped frame's truth counts from the part's own corner. With a left margin of -1
        // the part starts 1 px inside the ink, so the box starts at x -1: it keeps its full size
        // and is not cut to the picture.
        EXPECT_EQ(frame.Truth.NumberBox, ink - part.tl());
        for (std::size_t d = 0; d < frame.Truth.DigitBoxes.size(); ++d)
            EXPECT_EQ(frame.Truth.DigitBoxes[d], photo.Truth.DigitBoxes[d] - part.tl()) << "digit " << d;
    }
    // Sharp, with no margins, the paint reaches every edge.
    TWagonScene tight = whole;
    // Defocus spreads the paint and weakens it at the rim, so it is taken out before the edges are
    // measured.
    tight.Camera.Defocus = 0;
    tight.Photo.Cropped = true;
    tight.Photo.CropMargins = {0, 0, 0, 0};
    // NumberInk subtracts two renders, which must have the same size. The crop therefore has to
    // follow the digits' shape and not their visible colour, as one of the two has its number in
    // the body's colour.
    const cv::Mat paint = cv::abs(NumberInk(renderer, tight, 0));
    double strongest = 0;
    cv::minMaxLoc(paint, nullptr, &strongest);
    // Strips one pixel wide along the left, top, right and bottom. If one of them held no paint,
    // the crop would be looser than asked on that side.
    for (const cv::Rect edge : {cv::Rect(0, 0, 1, paint.rows), cv::Rect(0, 0, paint.cols, 1),
                                cv::Rect(paint.cols - 1, 0, 1, paint.rows), cv::Rect(0, paint.rows - 1, paint.cols, 1)}) {
        double reached = 0;
        cv::minMaxLoc(paint(edge), nullptr, &reached);
        // A quarter is enough, because the outermost pixel may be only partly covered by the
        // digit.
        EXPECT_GE(reached, 0.25 * strongest) << edge;
    }
}

// Another railway's seven or eleven digits, or none, in a frame or a photo: the truth
// has no number, whatever the pixels show; the digits are painted, a side without them
// is bare, and the stamp is burned into a corner.
TEST_F(SceneRendererTest, ASideWithoutTheNumberHasNoneInItsTruth)
{
    struct TCase {
        const char* Name;
        std::string Number;
        bool Photographed;
    };
    const TCase cases[] = {{"seven digits", "6123456", false},
                           {"eleven digits, photographed", "31806651234", true},
                           {"none", "", false},
                           {"none, photographed", "", true}};
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const TFrameSize size{800, 600};
        // The two ways of making the scene leave different sizes, heights and frame counts, so the
        // lines below set these alike for both.
        TWagonScene scene = test.Photographed ? CleanPhoto(renderer, 5, View(65, 0, 0, 0, 0.5, 0.4), size, 30) : CleanScene(renderer, 5);
        scene.Frames = 1;
        scene.Size = size;
        scene.DigitHeight = 30;
        // A split is allowed only for a wagon's eight digits; one left over from the wagon's draw
        // would have the scene refused.
        scene.Split = TNumberSplit{};
        scene.Number = test.Number;
        scene.BodyColour = cv::Vec3b(40, 50, 110);
        scene.NumberPaint = cv::Vec3b(225, 230, 230);
        scene.Stamp = "2026-12-19 16:05:33";
        const TSceneFrame frame = renderer.Render(scene, 0);
        EXPECT_EQ(frame.Truth.Visibility, TVisibility::None);
        EXPECT_TRUE(frame.Truth.NumberBox.empty());
        EXPECT_EQ(frame.Truth.DigitsInFrame, 0);

        double strongest = 0;
        cv::minMaxLoc(cv::abs(NumberInk(renderer, scene, 0)), nullptr, &strongest);
        // With no digits the number's paint must not be used at all, so the two renders have to
        // agree exactly. With digits the ink must be plain to see although the truth reports no
        // number.
        if (test.Number.empty()) {
            EXPECT_EQ(strongest, 0);
        } else {
            EXPECT_GT(strongest, 40);
        }
        // The same scene without its stamp: what differs between the two renders is the stamp and
        // nothing else.
        TWagonScene unstamped = scene;
        unstamped.Stamp.clear();
        cv::Mat difference;
        cv::absdiff(frame.Image, renderer.Render(unstamped, 0).Image, difference);
        // Adds the channels up instead of averaging them. In 8 bits a change of 1 in one channel
        // would average to a third and round to 0, while the sum keeps it; a sum over 255
        // saturates, which still counts as changed.
        if (difference.channels() == 3)
            cv::transform(difference, difference, cv::Matx13f(1, 1, 1));
        const cv::Rect stamp = cv::boundingRect(difference > 0);
        ASSERT_FALSE(stamp.empty());
        // For the 800x600 frame: narrower than 400 px, lower than 75 px, starting within 100 px of
        // the left side or ending within 100 px of the right, and likewise within 75 px of the top
        // or bottom.
        EXPECT_LT(stamp.width, size.Width / 2) << stamp;
        EXPECT_LT(stamp.height, size.Height / 8) << stamp;
        EXPECT_TRUE(stamp.x < size.Width / 8 || stamp.br().x > size.Width * 7 / 8) << stamp;
        EXPECT_TRUE(stamp.y < size.Height / 8 || stamp.br().y > size.Height * 7 / 8) << stamp;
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
        // Blur would carry ink outside the boxes and in across the frame's edge, while a frame
        // without the number must differ by exactly 0 below.
        scene.Camera.MotionBlur = scene.Camera.Defocus = 0;
        const cv::Rect frameRect(0, 0, scene.Size.Width, scene.Size.Height);
        std::vector<int> shown;  // 0 none, 1 partial, 2 whole
        int previousX = 0;
        for (int frame = 0; frame < scene.Frames; ++frame) {
            const TFrameTruth truth = small.Render(scene, frame).Truth;
            const cv::Rect& box = truth.NumberBox;
            ++seen[truth.Visibility];
            shown.push_back(truth.Visibility == TVisibility::Whole ? 2 : truth.Visibility == TVisibility::Partial ? 1 : 0);
            // The truth gives the box even when the number is wholly outside the frame, so its
            // place can be followed from first frame to last. It must grow in each step for a
            // wagon moving right and in no step for one moving left.
            if (frame > 0) {
                EXPECT_EQ(box.x > previousX, scene.MovingRight) << "frame " << frame;
            }
            previousX = box.x;
            // A digit cut by the edge does not count: its intersection with the frame is smaller
            // than the digit.
            const int inFrame = static_cast<int>(std::count_if(truth.DigitBoxes.begin(), truth.DigitBoxes.end(),
                                                               [&](const cv::Rect& d) { return (d & frameRect) == d; }));
            EXPECT_EQ(truth.DigitsInFrame, inFrame);

            if (truth.Visibility == TVisibility::Whole && frame % 3 != 0)
                continue;  // whole frames are checked above
            const cv::Mat ink = NumberInk(small, scene, frame);
            double strongest = 0;
            cv::minMaxLoc(cv::abs(ink), nullptr, &strongest);
            // With no ink the threshold is 0 and this box is the whole frame, which is why the
            // None case looks at the strongest ink alone.
            const cv::Rect inked = InkBox(ink, 0.25 * strongest);
            switch (truth.Visibility) {
            case TVisibility::None:
                // Exactly 0 is possible because noise and shading are the same in both renders and
                // cancel out.
                EXPECT_EQ(strongest, 0) << "frame " << frame;
                break;
            case TVisibility::Partial: {
                // The ink shown runs on to the edge the box crosses, but for a gap between digits.
                EXPECT_GT(strongest, 10) << "frame " << frame;
                EXPECT_EQ(inked & Grown(box & frameRect, 2), inked) << "frame " << frame;
                // The frame's edge may fall between two digits, and the ink then begins only at
                // the next one. Six tenths of the digit height are allowed for that, 18 px for
                // digits of 30 px.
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
        // std::max_element returns the first of equal peaks. For 0 1 2 2 1 0 it stops at the first
        // 2, so the part up to and including it must not fall and the part from it on must not
        // rise.
        EXPECT_TRUE(std::is_sorted(shown.begin(), peak + 1));
        EXPECT_TRUE(std::is_sorted(peak, shown.end(), std::greater<int>()));
    }
    // The checks above depend on which states the frames happen to show, so each state must have
    // come up at least once over the six wagons.
    EXPECT_GT(seen[TVisibility::None], 0);
    EXPECT_GT(seen[TVisibility::Partial], 0);
    EXPECT_GT(seen[TVisibility::Whole], 0);
}

// Every counter of a stencilled digit (the hole of a 0, 4, 6, 8 or 9) is joined to the
// outside; the same digits painted solid keep theirs; the bridges and bands take away
// little of the paint. In every face, with bridges above, below and both.
TEST_F(SceneRendererTest, StencilledDigitsHaveNoEnclosedCounters)
{
    struct TCase {
        bool Above, Below;
        int Bands;
        bool LightOnDark;
    };
    // One row for each face in turn; the remainder below starts the rows again should there be
    // more faces than rows.
    const TCase cases[] = {{true, true, 0, true},  {true, false, 1, false}, {false, true, 2, true},
                           {true, true, 2, false}, {true, false, 0, true},  {false, true, 1, false}};
    TSceneRenderer stencilled(PaintedOptions(1, 0));
    const int height = 40;
    // For digits of 40 px this is 16 pixels.
    const int least = height * height / 100;  // pixels, a counter's at the least; smaller holes are pinholes
    for (int font = 0; font < static_cast<int>(SceneFonts().size()); ++font) {
        const TCase& test = cases[font % std::size(cases)];
        SCOPED_TRACE(std::string(SceneFonts()[font].Name) + (test.Above ? ", above" : "") + (test.Below ? ", below" : "") +
                     ", bands " + std::to_string(test.Bands));
        TWagonScene scene = stencilled.Wagon(11, static_cast<std::uint64_t>(font));
        scene.Camera = TCamera{};
        scene.Weathering = 0;
        // Holds each of the digits that can have a counter: 0, 4, 6, 8 and 9.
        scene.Number = "60849068";
        scene.Font = font;
        scene.DigitHeight = height;
        scene.Size = {800, 600};
        scene.Frames = 1;
        scene.Stencil.BridgesAbove = test.Above;
        scene.Stencil.BridgesBelow = test.Below;
        scene.Stencil.Bands = test.Bands;
        // Paints that no rib's highlight washes out together with the body.
        scene.BodyColour = test.LightOnDark ? cv::Vec3b(40, 50, 110) : cv::Vec3b(150, 150, 150);
        scene.NumberPaint = test.LightOnDark ? cv::Vec3b(225, 230, 230) : cv::Vec3b(25, 25, 25);
        // Differs from the stencilled scene in the cut alone, so a counter that is closed here and
        // open there was opened by the stencil.
        TWagonScene solid = scene;
        solid.Stencil.Cut = false;

        const TFrameTruth truth = stencilled.Render(scene, 0).Truth;
        ASSERT_EQ(truth.Visibility, TVisibility::Whole);
        const cv::Mat cut = Painted(stencilled, scene, 0, 0.25);
        const cv::Mat whole = Painted(stencilled, solid, 0, 0.25);
        const cv::Rect frameRect(0, 0, scene.Size.Width, scene.Size.Height);
        for (std::size_t d = 0; d < truth.DigitBoxes.size(); ++d) {
            // The extra 2 px leave a rim of bare body round the digit, so the space outside it
            // reaches the box's edge and does not count as a hole. The cut to the frame keeps the
            // view in Holes within the image.
            const cv::Rect box = Grown(truth.DigitBoxes[d], 2) & frameRect;
            EXPECT_EQ(Holes(cut, box, least), 0) << "digit " << d << " " << scene.Number[d];
            // Shows that Holes does find counters in these faces, without which the check for 0
            // above would prove nothing. A solid 4 is not required to have one, but a stencilled 4
            // is checked like the rest.
            if (std::string("0689").find(scene.Number[d]) != std::string::npos) {
                EXPECT_GE(Holes(whole, box, least), 1) << "digit " << d << " " << scene.Number[d];
            }
        }
        // Paint of 5,000 pixels when solid must keep more than 3,500 when cut.
        EXPECT_GT(cv::countNonZero(cut), 0.7 * cv::countNonZero(whole));
    }
}

// A split number's fifth to eighth digits stand the gap further right: the gap between
// the fourth and the fifth is as much wider than evenly spaced, and wider than any
// other; the others stay; the number's box takes the gap in.
TEST_F(SceneRendererTest, SplitNumbersHaveAWideGapAfterTheFourthDigit)
{
    TSceneRenderer split(PaintedOptions(0.5, 1));
    for (std::uint64_t wagon = 0; wagon < 8; ++wagon) {
        TWagonScene scene = split.Wagon(12, wagon);
        SCOPED_TRACE("wagon " + std::to_string(wagon) + ", " + SceneFonts()[scene.Font].Name + ", gap " +
                     std::to_string(scene.Split.Gap) + ", " + std::to_string(scene.DigitHeight) + " px");
        ASSERT_GT(scene.Split.Gap, 0);
        // Resetting the camera takes out tilt and keystone, so the digits stand level and a gap
        // can be read from the x coordinates of the boxes.
        scene.Camera = TCamera{};
        scene.Frames = 1;
        TWagonScene even = scene;
        even.Split.Gap = 0;
        const TFrameTruth truth = split.Render(scene, 0).Truth;
        const TFrameTruth evenTruth = split.Render(even, 0).Truth;
        ASSERT_EQ(truth.Visibility, TVisibility::Whole);
        const std::vector<int> gaps = DigitGaps(truth), evenGaps = DigitGaps(evenTruth);
        // The gap is in digit heights: 1.2 with digits of 30 px moves the second half of the
        // number 36 px to the right.
        const double widening = scene.Split.Gap * scene.DigitHeight;
        for (std::size_t g = 0; g < gaps.size(); ++g) {
            // Index 3 is the gap between the fourth digit and the fifth. The tolerances cover the
            // rounding of boxes to whole pixels, which can shift either side of a gap.
            if (g == 3) {
                EXPECT_NEAR(gaps[g] - evenGaps[g], widening, 1.5);
            } else {
                EXPECT_NEAR(gaps[g], evenGaps[g], 1) << "gap " << g;
                EXPECT_GT(gaps[3], gaps[g]) << "gap " << g;
            }
        }
        cv::Rect digits = truth.DigitBoxes[0];
        for (const cv::Rect& box : truth.DigitBoxes)
            digits |= box;
        // Exact, with no tolerance: the number's box is the union of the digits' boxes, and the
        // gap lies inside it.
        EXPECT_EQ(truth.NumberBox, digits);
        EXPECT_NEAR(truth.NumberBox.width - evenTruth.NumberBox.width, widening, 1.5);
    }
}

// A rib stands in the gap, and nowhere else along the number; a door's edge there puts
// its panel, of another shade, under one half of the number.
TEST_F(SceneRendererTest, TheGapMarkStandsInTheGap)
{
    struct TCase {
        TGapMark Mark;
        bool ShadeRight;
    };
    const TCase cases[] = {{TGapMark::Rib, true}, {TGapMark::Edge, true}, {TGapMark::Edge, false}};
    TSceneRenderer split(PaintedOptions(0, 1));
    for (const TCase& test : cases) {
        SCOPED_TRACE(std::string(test.Mark == TGapMark::Rib ? "rib" : "edge") + (test.ShadeRight ? ", right" : ", left"));
        TWagonScene bare = CleanScene(split, 3);
        bare.Frames = 1;
        bare.Split = {1.2, TGapMark::None, 0.5, 0.3, 0.8, test.ShadeRight};
        // Both scenes have the same gap and the same digits, so the number's own paint cancels out
        // and the mark is left.
        TWagonScene marked = bare;
        marked.Split.Mark = test.Mark;
        const TSceneFrame frame = split.Render(marked, 0);
        cv::Mat difference;
        cv::absdiff(frame.Image, split.Render(bare, 0).Image, difference);
        if (difference.channels() == 3)
            cv::transform(difference, difference, cv::Matx13f(1, 1, 1));
        // What changed across the number (beside it, markings kept off the rib or the
        // edge may have moved).
        const cv::Rect& box = frame.Truth.NumberBox;
        // The rectangle counts from the box's corner, so the next line moves it back to the
        // frame's x. Its y stays relative to the box; the checks use x only. The threshold drops
        // faint changes, up to 6 over the channels together.
        cv::Rect changed = cv::boundingRect(difference(box) > 6);
        changed.x += box.x;
        const int gapFrom = frame.Truth.DigitBoxes[3].br().x, gapTo = frame.Truth.DigitBoxes[4].x;
        ASSERT_FALSE(changed.empty());
        // Tells where the change ends. A rib stays within the gap, and a panel on the left ends
        // there, so neither may pass the fifth digit's left side by more than 2 px. A panel on the
        // right must reach under the eighth digit.
        if (test.Mark == TGapMark::Rib || !test.ShadeRight) {
            EXPECT_LE(changed.br().x, gapTo + 2) << changed;
        } else {
            EXPECT_GT(changed.br().x, frame.Truth.DigitBoxes[7].x);
        }
        // The same for where the change begins: a rib or a right-hand panel not before the fourth
        // digit's right side, a left-hand panel as far back as under the first digit.
        if (test.Mark == TGapMark::Rib || test.ShadeRight) {
            EXPECT_GE(changed.x, gapFrom - 2) << changed;
        } else {
            EXPECT_LT(changed.x, frame.Truth.DigitBoxes[0].br().x);
        }
    }
}

TEST_F(SceneRendererTest, BadOptionsAreRefused)
{
    struct TCase {
        const char* Expected;  // in the message
        std::function<void(TSceneOptions&)> Set;
    };
    // The height limits follow from the width of 7.5 digit heights: 300 px need 2,250 px, more
    // than 1,920, and 50 px need 375, more than 320. Digits of 42 px fit 320 px evenly spaced, at
    // 315, but not with the smallest gap of 0.3, at 327.6. The nan cases matter because each
    // comparison with nan is false, so a test for below 0 or above 1 would let it through.
    const TCase cases[] = {
        {"frames per wagon 0", [](TSceneOptions& o) { o.FramesPerWagon = 0; }},
        {"frames per wagon 1001", [](TSceneOptions& o) { o.FramesPerWagon = 1001; }},
        {"100x100 is outside 320x240..3840x2160", [](TSceneOptions& o) { o.MinSize = {100, 100}; }},
        {"4000x3000 is outside 320x240..3840x2160", [](TSceneOptions& o) { o.MaxSize = {4000, 3000}; }},
        {"-5x-5 is outside", [](TSceneOptions& o) { o.MinSize = {-5, -5}; }},
        {"2000000000x2000000000 is outside", [](TSceneOptions& o) { o.MaxSize = {2000000000, 2000000000}; }},
        {"640x480 exceeds the largest 320x240", [](TSceneOptions& o) { o.MinSize = {640, 480}, o.MaxSize = {320, 240}; }},
        {"no camera frame size lies between", [](TSceneOptions& o) { o.MinSize = {330, 250}, o.MaxSize = {340, 260}; }},
        {"smallest digit height 7 is outside 8..300", [](TSceneOptions& o) { o.MinDigitHeight = 7; }},
        {"largest digit height 301 is outside 8..300", [](TSceneOptions& o) { o.MaxDigitHeight = 301; }},
        {"with a photo share, the largest digit height 300 is too high for 1920x1080 frames",
         [](TSceneOptions& o) { o.PhotoShare = 0.5, o.MaxDigitHeight = 300; }},
        {"smallest digit height 30 exceeds the largest 20",
         [](TSceneOptions& o) { o.MinDigitHeight = 30, o.MaxDigitHeight = 20; }},
        {"50 is too high for 320x240 frames", [](TSceneOptions& o) { o.MaxDigitHeight = 50; }},
        {"font 6 is not one of", [](TSceneOptions& o) { o.Fonts = {0, 6}; }},
        {"font -1 is not one of", [](TSceneOptions& o) { o.Fonts = {-1}; }},
        {"the stencil share 1.5 is outside 0..1", [](TSceneOptions& o) { o.StencilShare = 1.5; }},
        {"the split share -0.1 is outside 0..1", [](TSceneOptions& o) { o.SplitShare = -0.1; }},
        {"the split share nan", [](TSceneOptions& o) { o.SplitShare = std::nan(""); }},
        {"the photo share 1.5 is outside 0..1", [](TSceneOptions& o) { o.PhotoShare = 1.5; }},
        {"the no-number share -1 is outside 0..1", [](TSceneOptions& o) { o.NoNumberShare = -1; }},
        {"the no-number share nan", [](TSceneOptions& o) { o.NoNumberShare = std::nan(""); }},
        {"with a split share, the smallest digit height 42 is too high for 320x240 frames",
         [](TSceneOptions& o) { o.SplitShare = 0.5, o.MinDigitHeight = o.MaxDigitHeight = 42; }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Expected);
        TSceneOptions options;
        test.Set(options);
        try {
            // The constructor itself must throw, before any wagon is asked for. Another type of
            // exception is not caught here and fails the test.
            TSceneRenderer refused(options);
            ADD_FAILURE() << "accepted";
        } catch (const TSceneError& error) {
            // The message must contain the case's own words, which shows that the options were
            // refused for this fault and not for another.
            EXPECT_NE(std::string(error.what()).find(test.Expected), std::string::npos) << error.what();
        }
    }
}

TEST_F(SceneRendererTest, BadScenesAreRefused)
{
    // Set gets the frame number as well as the scene, since a call can be wrong through the frame
    // alone.
    struct TCase {
        const char* Expected;
        std::function<void(TWagonScene&, int&)> Set;
    };
    // Widths again decide the heights refused at 320 px: eleven digits of 40 px need 412.5 px,
    // eight of 60 px need 450, and eight of 40 px with a gap of 2 need 380, though they would fit
    // with no gap, at 300.
    const TCase cases[] = {
        {"the number \"123456\" is not eight digits (nor another railway's seven or eleven, nor none)",
         [](TWagonScene& s, int&) { s.Number = "123456"; }},
        {"not eight digits", [](TWagonScene& s, int&) { s.Number = "1234567X"; }},
        {"only a wagon's eight digits are split 4 + 4", [](TWagonScene& s, int&) { s.Number = "1234567", s.Split.Gap = 1; }},
        {"digit height 40 is too high for 320x240 frames: a number of 11 digits",
         [](TWagonScene& s, int&) { s.Number = "12345678901", s.Size = {320, 240}, s.DigitHeight = 40; }},
        {"the stamp", [](TWagonScene& s, int&) { s.Stamp = std::string(41, '1'); }},
        {"is not up to 40 letters of printable ASCII", [](TWagonScene& s, int&) { s.Stamp = "12:00\n"; }},
        {"a photo is one picture: frames 12 is not 1", [](TWagonScene& s, int&) { s.Photo.Taken = true, s.Frames = 12; }},
        {"a photo has no motion blur or keystone",
         [](TWagonScene& s, int&) { Photographed(s), s.Camera.MotionBlur = 3; }},
        {"yaw 50 is outside -40..40", [](TWagonScene& s, int&) { Photographed(s), s.Photo.Yaw = 50; }},
        {"pitch -30 is outside -25..25", [](TWagonScene& s, int&) { Photographed(s), s.Photo.Pitch = -30; }},
        {"barrel 0.8 is outside 0..0.7", [](TWagonScene& s, int&) { Photographed(s), s.Photo.Barrel = 0.8; }},
        {"field of view 150 is outside 30..100", [](TWagonScene& s, int&) { Photographed(s), s.Photo.FieldOfView = 150; }},
        {"the number's place across the photo 1 is outside 0.02..0.98",
         [](TWagonScene& s, int&) { Photographed(s), s.Photo.NumberX = 1; }},
        {"the number's place down the photo nan",
         [](TWagonScene& s, int&) { Photographed(s), s.Photo.NumberY = std::nan(""); }},
        {"crop margin -3 is outside -2..4000",
         [](TWagonScene& s, int&) { Photographed(s), s.Photo.Cropped = true, s.Photo.CropMargins = {0, -3, 0, 0}; }},
        {"crop margin 5000 is outside -2..4000",
         [](TWagonScene& s, int&) { Photographed(s), s.Photo.Cropped = true, s.Photo.CropMargins = {0, 0, 0, 5000}; }},
        {"degrees from square to the side; at most 80", [](TWagonScene& s, int&) {
             // Each angle here is within its own range; it is their sum that is refused. Half of
             // the 100 degree field is 50, so with the camera turned by 40, a point close to the
             // photo's side is seen at nearly 90 degrees from square.
             Photographed(s), s.Camera.Tilt = 0, s.Photo.Yaw = 40, s.Photo.FieldOfView = 100, s.Photo.NumberX = 0.98;
         }},
        {"font 9", [](TWagonScene& s, int&) { s.Font = 9; }},
        {"frame size 64x64", [](TWagonScene& s, int&) { s.Size = {64, 64}; }},
        {"digit height 60 is too high", [](TWagonScene& s, int&) { s.Size = {320, 240}, s.DigitHeight = 60; }},
        {"frame 12 is outside 0..11", [](TWagonScene& s, int& frame) { s.Frames = 12, frame = 12; }},
        {"frame -1", [](TWagonScene&, int& frame) { frame = -1; }},
        {"defocus 9", [](TWagonScene& s, int&) { s.Camera.Defocus = 9; }},
        {"noise nan", [](TWagonScene& s, int&) { s.Camera.Noise = std::nan(""); }},
        {"JPEG quality 101", [](TWagonScene& s, int&) { s.Camera.JpegQuality = 101; }},
        {"weathering 2", [](TWagonScene& s, int&) { s.Weathering = 2; }},
        {"bridge width 0.2 is outside 0.05..0.14", [](TWagonScene& s, int&) { s.Stencil = {true, 0.2}; }},
        {"bridges above the counters, below them or both",
         [](TWagonScene& s, int&) { s.Stencil.Cut = true, s.Stencil.BridgesAbove = s.Stencil.BridgesBelow = false; }},
        {"stencil bands 3 is outside 0..2", [](TWagonScene& s, int&) { s.Stencil.Cut = true, s.Stencil.Bands = 3; }},
        {"band height 0.95 is outside 0.1..0.9",
         [](TWagonScene& s, int&) { s.Stencil.Cut = true, s.Stencil.Bands = 1, s.Stencil.BandHeights = {0.95, 0.5}; }},
        {"split gap 0.1 is outside 0.3..2", [](TWagonScene& s, int&) { s.Split.Gap = 0.1; }},
        {"split gap nan", [](TWagonScene& s, int&) { s.Split.Gap = std::nan(""); }},
        {"rib width 0.5 is outside 0.15..0.4",
         [](TWagonScene& s, int&) { s.Split.Gap = 1, s.Split.Mark = TGapMark::Rib, s.Split.MarkWidth = 0.5; }},
        {"digit height 40 is too high for 320x240 frames: a number of digits 40 px high, split by a gap 2 of them wider",
         [](TWagonScene& s, int&) { s.Size = {320, 240}, s.DigitHeight = 40, s.Split.Gap = 2; }},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Expected);
        // Made afresh for each case and valid as drawn, with frame 0 in range, so the change that
        // Set makes is the only reason to refuse it.
        TWagonScene scene = renderer.Wagon(1, 1);
        int frame = 0;
        test.Set(scene, frame);
        try {
            // Scenes are plain fields that a caller may alter after Wagon has made them, so Render
            // is where the check has to take place.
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
    // A search from position 0 only, which tests how the line begins. Columns added after these
    // twelve do not disturb the test, while one put in between would shift the fields read by
    // index below.
    ASSERT_EQ(line.rfind("wagon,frame,file,number,visible,x,y,width,height,font,polarity,digit_height,", 0), 0u);
    // Must give the same options as the command above, since the wagons drawn depend on them.
    TSceneOptions options;
    options.FramesPerWagon = 4;
    options.MaxSize = {800, 600};
    TSceneRenderer shipped(options);
    int frames = 0;
    while (std::getline(truth, line)) {
        SCOPED_TRACE(line);
        std::vector<std::string> fields;
        std::istringstream split(line);
        // Splits at each comma and knows no quoting, so the fields read here must not contain
        // commas themselves.
        for (std::string field; std::getline(split, field, ',');)
            fields.push_back(field);
        ASSERT_GE(fields.size(), 12u);
        const TWagonScene scene = shipped.Wagon(71, std::stoull(fields[0]));
        // The table counts frames from 1 and Render from 0.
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
        // Keeps a grey file at one channel. The default would turn it into three, and SamePixels
        // would then fail on the type.
        const cv::Mat file = cv::imread((folder / fields[2]).string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(file.empty());
        cv::Mat expected = frame.Image;
        // JPEG loses detail, so the fresh frame is put through the same compression at the scene's
        // quality before the two are compared. The match is exact only while the encoder and
        // decoder give the results they gave for the stored files; PNG frames, with quality 0, are
        // compared directly.
        if (scene.Camera.JpegQuality > 0) {
            std::vector<uchar> jpeg;
            cv::imencode(".jpg", frame.Image, jpeg, {cv::IMWRITE_JPEG_QUALITY, scene.Camera.JpegQuality});
            expected = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
        }
        EXPECT_TRUE(SamePixels(file, expected));
        ++frames;
    }
    // Four wagons of four frames each. A table cut short, or one with only its header, would
    // otherwise pass.
    EXPECT_EQ(frames, 16);
}

} // namespace
