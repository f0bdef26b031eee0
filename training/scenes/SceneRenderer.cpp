#include "scenes/SceneRenderer.h"

// The public names of the scenes, the checks of options and scenes, and the renderer:
// a wagon's conditions drawn from the seed, its train laid out once for all its frames
// (Train.h), and each frame put together from the wagons' shading (WagonBody.h), the
// number's and the markings' paint (Text.h, Markings.h), the background (Background.h),
// the light, the motion blur and the sensor (Camera.h), with its truth (Truth.h); or,
// for a photo, the same side seen through the photo's view (Photo.h).

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>

#include "Background.h"
#include "Camera.h"
#include "Markings.h"
#include "Photo.h"
#include "PhotoView.h"
#include "SceneMath.h"
#include "SceneRandom.h"
#include "Stamp.h"
#include "Text.h"
#include "Truth.h"
#include "WagonBody.h"
#include "WagonTrain.h"
#include "engine/WagonNumber.h"
#include "training/Random.h"

namespace {

// The number's paint on a dark body and on a light one.
const std::vector<TColour> LightPaints{{230, 235, 235}, {195, 225, 235}, {80, 200, 230}, {220, 220, 215}};
const std::vector<TColour> DarkPaints{{22, 22, 24}, {34, 30, 28}, {30, 30, 30}};

} // namespace

// ---------------------------------------------------------------------------------
// The public names.

bool operator==(TFrameSize a, TFrameSize b)
{
    return a.Width == b.Width && a.Height == b.Height;
}

bool operator==(const TStencil& a, const TStencil& b)
{
    return std::tie(a.Cut, a.BridgeWidth, a.BridgesAbove, a.BridgesBelow, a.Bands, a.BandHeights, a.BandWidth) ==
           std::tie(b.Cut, b.BridgeWidth, b.BridgesAbove, b.BridgesBelow, b.Bands, b.BandHeights, b.BandWidth);
}

bool operator==(const TNumberSplit& a, const TNumberSplit& b)
{
    return std::tie(a.Gap, a.Mark, a.MarkAt, a.MarkWidth, a.MarkShade, a.ShadeRight) ==
           std::tie(b.Gap, b.Mark, b.MarkAt, b.MarkWidth, b.MarkShade, b.ShadeRight);
}

bool operator==(const TPhoto& a, const TPhoto& b)
{
    return std::tie(a.Taken, a.FieldOfView, a.Yaw, a.Pitch, a.Barrel, a.NumberX, a.NumberY, a.Cropped, a.CropMargins) ==
           std::tie(b.Taken, b.FieldOfView, b.Yaw, b.Pitch, b.Barrel, b.NumberX, b.NumberY, b.Cropped, b.CropMargins);
}

// The phones' and the yard cameras' sizes are all beyond the track-side cameras' range,
// so that a run within it chooses from the same sizes as before them.
const std::vector<TFrameSize>& CameraFrameSizes()
{
    static const std::vector<TFrameSize> sizes{{320, 240},   {352, 288},   {640, 480},   {704, 576},   {800, 600},
                                               {1024, 768},  {1280, 720},  {1280, 960},  {1600, 1200}, {1920, 1080},
                                               {2048, 1536}, {2560, 1440}, {2560, 1920}, {3200, 1800}, {3840, 2160}};
    return sizes;
}

const char* ToString(TWagonKind kind)
{
    switch (kind) {
    case TWagonKind::Gondola:
        return "gondola";
    case TWagonKind::Boxcar:
        return "boxcar";
    case TWagonKind::TankCar:
        break;
    }
    return "tank-car";
}

const char* ToString(TPolarity polarity)
{
    return polarity == TPolarity::LightOnDark ? "light-on-dark" : "dark-on-light";
}

const char* ToString(TVisibility visibility)
{
    switch (visibility) {
    case TVisibility::Whole:
        return "whole";
    case TVisibility::Partial:
        return "partial";
    case TVisibility::None:
        break;
    }
    return "none";
}

TPolarity PolarityOf(const TWagonScene& scene)
{
    return Luminance(ToColour(scene.NumberPaint)) > Luminance(ToColour(scene.BodyColour)) ? TPolarity::LightOnDark
                                                                                          : TPolarity::DarkOnLight;
}

double ContrastOf(const TWagonScene& scene)
{
    return std::abs(Luminance(ToColour(scene.NumberPaint)) - Luminance(ToColour(scene.BodyColour)));
}

const char* LetteringOf(const TWagonScene& scene)
{
    const bool split = scene.Split.Gap > 0;
    if (scene.Stencil.Cut)
        return split ? "stencilled, split" : "stencilled";
    return split ? "split" : "solid";
}

const char* ShotOf(const TWagonScene& scene)
{
    const TPhoto& photo = scene.Photo;
    if (!photo.Taken)
        return "track-side";
    const int tight = scene.DigitHeight / 2;
    if (photo.Cropped && std::all_of(photo.CropMargins.begin(), photo.CropMargins.end(), [&](int m) { return m <= tight; }))
        return "tight crop";
    if (photo.Barrel >= 0.2)
        return "fisheye";
    if (std::abs(photo.Yaw) >= 10 || std::abs(photo.Pitch) >= 10)
        return "perspective";
    return "square-on";
}

bool HasWagonNumber(const TWagonScene& scene)
{
    return scene.Number.size() == WagonNumberDigits;
}

namespace {

std::string SizeText(TFrameSize size)
{
    return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

bool Within(TFrameSize size, TFrameSize low, TFrameSize high)
{
    return size.Width >= low.Width && size.Height >= low.Height && size.Width <= high.Width && size.Height <= high.Height;
}

// The sizes a wagon's frames may have under the options.
std::vector<TFrameSize> SizeChoices(const TSceneOptions& options)
{
    if (options.MinSize == options.MaxSize)
        return {options.MinSize};
    std::vector<TFrameSize> sizes;
    for (TFrameSize size : CameraFrameSizes())
        if (Within(size, options.MinSize, options.MaxSize))
            sizes.push_back(size);
    return sizes;
}

// The narrowest and widest gap of a split number, in digit heights.
constexpr double LeastSplitGap = 0.3;
constexpr double MostSplitGap = 2;

// The tallest digits whose number of `digits`, split by `gap` digit heights, fits a
// frame of the size.
int TallestDigits(TFrameSize size, double gap = 0, int digits = WagonNumberDigits)
{
    return std::min(static_cast<int>(size.Width / (NumberWidthPerHeightOf(digits) + gap)), size.Height / 4);
}

// The lengths a side's number may have: a wagon's, another railway's, or none.
constexpr int OtherShortNumber = 7;
constexpr int OtherLongNumber = 11;

// The digits the side's layout makes room for: the number's, or a wagon number's
// where it has none (TTrain::LaidOut).
int LaidOutDigits(const TWagonScene& scene)
{
    return scene.Number.empty() ? WagonNumberDigits : static_cast<int>(scene.Number.size());
}

std::string NumberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

void CheckRange(const char* what, double value, double low, double high)
{
    if (!(value >= low && value <= high))
        throw TSceneError(std::string(what) + " " + NumberText(value) + " is outside " + NumberText(low) + ".." +
                          NumberText(high));
}

void CheckSize(const char* what, TFrameSize size)
{
    if (!Within(size, SmallestFrame, LargestFrame))
        throw TSceneError(std::string(what) + " " + SizeText(size) + " is outside " + SizeText(SmallestFrame) + ".." +
                          SizeText(LargestFrame));
}

// `gap`: the digit heights a split number's gap is widened by, 0 for an even one;
// `digits`: how many the number has.
void CheckDigitHeight(const char* what, int height, TFrameSize size, double gap = 0, int digits = WagonNumberDigits)
{
    if (height < SmallestDigitHeight || height > LargestDigitHeight)
        throw TSceneError(std::string(what) + " " + std::to_string(height) + " is outside " +
                          std::to_string(SmallestDigitHeight) + ".." + std::to_string(LargestDigitHeight));
    if (height > TallestDigits(size, gap, digits))
        throw TSceneError(std::string(what) + " " + std::to_string(height) + " is too high for " + SizeText(size) +
                          " frames: a number of " + (digits == WagonNumberDigits ? "" : std::to_string(digits) + " ") +
                          "digits " + std::to_string(height) + " px high" +
                          (gap > 0 ? ", split by a gap " + NumberText(gap) + " of them wider," : "") + " is up to " +
                          std::to_string(static_cast<int>(height * (NumberWidthPerHeightOf(digits) + gap))) +
                          " px wide; at most " + std::to_string(TallestDigits(size, gap, digits)) + " fits");
}

void CheckStencil(const TStencil& stencil)
{
    if (!stencil.Cut)
        return;
    CheckRange("bridge width", stencil.BridgeWidth, 0.05, 0.14);
    if (!stencil.BridgesAbove && !stencil.BridgesBelow)
        throw TSceneError("a stencil needs bridges above the counters, below them or both");
    CheckRange("stencil bands", stencil.Bands, 0, 2);
    for (int band = 0; band < stencil.Bands; ++band)
        CheckRange("band height", stencil.BandHeights[band], 0.1, 0.9);
    CheckRange("band width", stencil.BandWidth, 0.03, 0.08);
}

void CheckSplit(const TNumberSplit& split)
{
    if (split.Gap == 0)
        return;
    CheckRange("split gap", split.Gap, LeastSplitGap, MostSplitGap);
    if (split.Mark == TGapMark::None)
        return;
    CheckRange("gap mark place", split.MarkAt, 0.35, 0.65);
    CheckRange("rib width", split.MarkWidth, 0.15, 0.4);
    CheckRange("gap mark shade", split.MarkShade, 0.7, 1.3);
}

// The most degrees from square to the side at which a photo may see its number.
constexpr double SteepestNumberView = 80;

void CheckPhoto(const TWagonScene& scene)
{
    const TPhoto& photo = scene.Photo;
    if (!photo.Taken)
        return;
    if (scene.Frames != 1)
        throw TSceneError("a photo is one picture: frames " + std::to_string(scene.Frames) + " is not 1");
    if (scene.Camera.MotionBlur != 0 || scene.Camera.Keystone != 0)
        throw TSceneError("a photo has no motion blur or keystone (its wagon stands; its yaw and pitch give its "
                          "perspective)");
    CheckRange("field of view", photo.FieldOfView, 30, 100);
    CheckRange("yaw", photo.Yaw, -40, 40);
    CheckRange("pitch", photo.Pitch, -25, 25);
    CheckRange("barrel", photo.Barrel, 0, 0.7);
    CheckRange("the number's place across the photo", photo.NumberX, 0.02, 0.98);
    CheckRange("the number's place down the photo", photo.NumberY, 0.02, 0.98);
    if (photo.Cropped)
        for (int margin : photo.CropMargins)
            CheckRange("crop margin", margin, -2, 4000);
    const TPhotoView view(scene);
    if (!view.SeesNumberWithin(SteepestNumberView))
        throw TSceneError("the photo sees its number " + NumberText(std::round(view.NumberObliquity())) +
                          " degrees from square to the side; at most " + NumberText(SteepestNumberView));
}

void CheckScene(const TWagonScene& scene, int frame)
{
    const int digits = static_cast<int>(scene.Number.size());
    if ((digits > 0 && !IsDecimalDigits(scene.Number)) ||
        (digits != WagonNumberDigits && digits != OtherShortNumber && digits != OtherLongNumber && digits != 0))
        throw TSceneError("the number \"" + scene.Number +
                          "\" is not eight digits (nor another railway's seven or eleven, nor none)");
    if (scene.Font < 0 || scene.Font >= static_cast<int>(SceneFonts().size()))
        throw TSceneError("font " + std::to_string(scene.Font) + " is not one of the " +
                          std::to_string(SceneFonts().size()) + " scene fonts");
    CheckSize("frame size", scene.Size);
    CheckSplit(scene.Split);
    if (scene.Split.Gap != 0 && digits != WagonNumberDigits)
        throw TSceneError("only a wagon's eight digits are split 4 + 4, not \"" + scene.Number + "\"");
    CheckDigitHeight("digit height", scene.DigitHeight, scene.Size, scene.Split.Gap, LaidOutDigits(scene));
    CheckRange("frames", scene.Frames, 1, 1000);
    CheckRange("frame", frame, 0, scene.Frames - 1);
    CheckRange("weathering", scene.Weathering, 0, 1);
    const TCamera& camera = scene.Camera;
    CheckRange("motion blur", camera.MotionBlur, 0, 60);
    CheckRange("defocus", camera.Defocus, 0, 8);
    CheckRange("noise", camera.Noise, 0, 40);
    CheckRange("tilt", camera.Tilt, -10, 10);
    CheckRange("keystone", camera.Keystone, -0.2, 0.2);
    CheckRange("light gradient", camera.LightGradient, -0.8, 0.8);
    CheckRange("shadow", camera.Shadow, 0, 0.9);
    CheckRange("JPEG quality", camera.JpegQuality, 0, 100);
    CheckStencil(scene.Stencil);
    CheckPhoto(scene);
    if (scene.Stamp.size() > 40 || !std::all_of(scene.Stamp.begin(), scene.Stamp.end(), [](char c) { return c >= ' ' && c <= '~'; }))
        throw TSceneError("the stamp \"" + scene.Stamp + "\" is not up to 40 letters of printable ASCII");
}

TStencil RandomStencil(TRandom& random)
{
    TStencil stencil;
    stencil.Cut = true;
    stencil.BridgeWidth = random.Uniform(0.05, 0.14);
    const double bridges = random.Unit();
    stencil.BridgesAbove = bridges < 0.8;
    stencil.BridgesBelow = bridges >= 0.2;
    const double bands = random.Unit();
    stencil.Bands = bands < 0.6 ? 0 : bands < 0.85 ? 1 : 2;
    stencil.BandHeights = stencil.Bands == 1 ? std::array<double, 2>{random.Uniform(0.42, 0.58), 0.65}
                                             : std::array<double, 2>{random.Uniform(0.25, 0.38), random.Uniform(0.62, 0.75)};
    stencil.BandWidth = random.Uniform(0.03, 0.08);
    return stencil;
}

// A gap up to `widest` digit heights (at least the narrowest), with a rib or a door's
// edge in it two times in three.
TNumberSplit RandomSplit(TRandom& random, double widest)
{
    TNumberSplit split;
    split.Gap = random.Uniform(LeastSplitGap, std::max(LeastSplitGap, widest));
    const double mark = random.Unit();
    split.Mark = mark < 0.33 ? TGapMark::None : mark < 0.7 ? TGapMark::Rib : TGapMark::Edge;
    split.MarkAt = random.Uniform(0.35, 0.65);
    split.MarkWidth = random.Uniform(0.15, 0.4);
    const bool lighter = Chance(random, 0.5);
    split.MarkShade = split.Mark == TGapMark::Rib ? random.Uniform(0.75, 1.25)
                      : lighter                   ? random.Uniform(1.12, 1.3)
                                                  : random.Uniform(0.7, 0.88);
    split.ShadeRight = Chance(random, 0.5);
    return split;
}

// A number of `count` digits, the first not 0.
std::string RandomDigits(TRandom& random, int count)
{
    std::string digits;
    for (int i = 0; i < count; ++i)
        digits += static_cast<char>('0' + (i == 0 ? Between(random, 1, 9) : random.Below(10)));
    return digits;
}

// The side carries another railway's seven or eleven digits where the wagon's number
// would be (eleven where they fit the frame at the smallest digits asked for, lowering
// the digits as far as they must), or none at all, only the markings and the date the
// camera stamps on the picture, which the others carry too at times.
void TakeTheNumberAway(TRandom& random, const TSceneOptions& options, TWagonScene& scene)
{
    scene.Split = TNumberSplit{};
    const double choice = random.Unit();
    if (choice < 2.0 / 3) {
        int digits = choice < 1.0 / 3 ? OtherShortNumber : OtherLongNumber;
        const int tallest = TallestDigits(scene.Size, 0, OtherLongNumber);
        if (digits == OtherLongNumber && tallest < options.MinDigitHeight)
            digits = OtherShortNumber;
        if (digits == OtherLongNumber)
            scene.DigitHeight = std::min(scene.DigitHeight, tallest);
        scene.Number = RandomDigits(random, digits);
        if (Chance(random, 0.3))
            scene.Stamp = RandomStamp(random);
    } else {
        scene.Number.clear();
        scene.Stamp = RandomStamp(random);
    }
}

// Whether the photo shows the number whole, with a little room: an outline a little
// larger than any number of its digits, seen inside the photo, and not too steeply.
bool PhotoShowsTheNumber(const TWagonScene& scene)
{
    const TPhotoView view(scene);
    if (!view.SeesNumberWithin(SteepestNumberView - 5))
        return false;
    const double h = scene.DigitHeight;
    const double halfWidth = h * (NumberWidthPerHeightOf(LaidOutDigits(scene)) + scene.Split.Gap) / 2;
    const double halfHeight = 0.6 * h;
    const double room = 0.01 * std::min(scene.Size.Width, scene.Size.Height);
    constexpr int steps = 8;  // along each edge, which the lens may bend
    for (int i = 0; i <= steps; ++i) {
        const double t = -1 + 2.0 * i / steps;
        for (const cv::Point2d side : {cv::Point2d(t * halfWidth, -halfHeight), cv::Point2d(t * halfWidth, halfHeight),
                                       cv::Point2d(-halfWidth, t * halfHeight), cv::Point2d(halfWidth, t * halfHeight)}) {
            cv::Point2d seen;
            if (!view.Sees(side, seen) || seen.x < room || seen.y < room || seen.x > scene.Size.Width - room ||
                seen.y > scene.Size.Height - room)
                return false;
        }
    }
    return true;
}

// A photo of the standing wagon, of one of four kinds alike: square on to the side;
// in perspective, turned 15 to 35 degrees; through a fisheye; cut down to within
// half a digit's height of the number (some of the edges touching the ink, a few
// cutting a pixel into it). The others are cropped at times too, more loosely. The
// digits are as high as the picture takes, of every octave alike.
void PhotographStanding(TRandom& random, const TSceneOptions& options, TWagonScene& scene)
{
    enum { SquareOn, Perspective, Fisheye, TightCrop };
    const int kind = random.Below(4);
    TPhoto& photo = scene.Photo;
    photo.Taken = true;
    scene.Frames = 1;
    photo.FieldOfView = random.Uniform(55, 75);
    photo.Yaw = random.Uniform(-6, 6);
    photo.Pitch = random.Uniform(-6, 6);
    photo.Barrel = random.Uniform(0, 0.05);
    scene.Camera.Tilt = random.Uniform(-3, 3);
    double spread = 0.25;  // the number's middle this far either way of the photo's
    double loosely = 0.35;  // the chance of a loose crop
    switch (kind) {
    case Perspective:
        photo.Yaw = (Chance(random, 0.5) ? 1 : -1) * random.Uniform(15, 35);
        photo.Pitch = random.Uniform(-15, 15);
        break;
    case Fisheye:
        photo.Barrel = random.Uniform(0.25, 0.7);
        photo.FieldOfView = random.Uniform(50, 70);
        photo.Yaw = random.Uniform(-20, 20);
        photo.Pitch = random.Uniform(-10, 10);
        spread = 0.35;
        loosely = 0.2;
        break;
    case TightCrop:
        photo.Yaw = random.Uniform(-25, 25);
        photo.Pitch = random.Uniform(-10, 10);
        photo.Barrel = random.Uniform(0, 0.1);
        scene.Camera.Tilt = random.Uniform(-5, 5);
        spread = 0.4;
        break;
    default:
        break;
    }
    photo.NumberX = 0.5 + random.Uniform(-spread, spread);
    photo.NumberY = 0.5 + random.Uniform(-spread, spread);

    // A size that an eleven-digit number fits at the smallest digits asked for (any
    // fits eight, and the frame drawn before fits eleven); a split one, its gap
    // narrowed as far as the size needs.
    std::vector<TFrameSize> sizes = SizeChoices(options);
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [&](TFrameSize size) {
                                   return TallestDigits(size, 0, LaidOutDigits(scene)) < options.MinDigitHeight;
                               }),
                sizes.end());
    scene.Size = OneOf(random, sizes);
    if (scene.Split.Gap > 0 && TallestDigits(scene.Size, scene.Split.Gap) < options.MinDigitHeight)
        scene.Split.Gap = std::max(LeastSplitGap, scene.Size.Width / static_cast<double>(options.MinDigitHeight) -
                                                      NumberWidthPerHeight - 0.01);
    const int tallest = TallestDigits(scene.Size, scene.Split.Gap, LaidOutDigits(scene));
    scene.DigitHeight = BetweenLogUniform(random, options.MinDigitHeight, std::min(options.MaxDigitHeight, tallest));
    // Nearer the middle and then smaller, until the number shows whole.
    for (int attempt = 0; attempt < 24 && !PhotoShowsTheNumber(scene); ++attempt) {
        photo.NumberX = 0.5 + (photo.NumberX - 0.5) * 0.7;
        photo.NumberY = 0.5 + (photo.NumberY - 0.5) * 0.7;
        if (attempt % 3 == 2)
            scene.DigitHeight = std::max(options.MinDigitHeight, static_cast<int>(scene.DigitHeight * 0.85));
    }
    // Users crop round a number; where the side has none, the photo stays whole.
    const int h = scene.DigitHeight;
    const bool tight = kind == TightCrop;
    photo.Cropped = (tight || Chance(random, loosely)) && !scene.Number.empty();
    for (int& margin : photo.CropMargins) {
        const double p = random.Unit();
        margin = !tight      ? Between(random, h / 2 + 1, 6 * h)
                 : p < 0.35 ? 0
                 : p < 0.45 ? -1
                            : Between(random, 1, std::max(1, h * 2 / 5));
    }
    if (!photo.Cropped)
        photo.CropMargins = {};

    // A phone's picture: sharp mostly, clean, its wagon standing; JPEG mostly.
    TCamera& camera = scene.Camera;
    camera.MotionBlur = 0;
    camera.Keystone = 0;
    const double focus = random.Unit();
    camera.Defocus = std::min(0.1 * h + 0.5, focus < 0.7    ? random.Uniform(0, 0.8)
                                             : focus < 0.93 ? random.Uniform(0.8, 1.6)
                                                            : random.Uniform(1.6, 3));
    camera.Noise = random.Uniform(0.5, 6);
    camera.LightGradient = random.Uniform(-0.3, 0.3);
    camera.Shadow = Chance(random, 0.3) ? random.Uniform(0.25, 0.6) : 0;
    const bool jpeg = options.Format == TFormatChoice::Both ? Chance(random, 0.85) : options.Format == TFormatChoice::Jpeg;
    camera.JpegQuality = jpeg ? Between(random, 60, 95) : 0;
}

} // namespace

void CheckSceneOptions(const TSceneOptions& options)
{
    if (options.FramesPerWagon < 1 || options.FramesPerWagon > 1000)
        throw TSceneError("frames per wagon " + std::to_string(options.FramesPerWagon) + " is outside 1..1000");
    CheckSize("the smallest frame size", options.MinSize);
    CheckSize("the largest frame size", options.MaxSize);
    if (options.MinSize.Width > options.MaxSize.Width || options.MinSize.Height > options.MaxSize.Height)
        throw TSceneError("the smallest frame size " + SizeText(options.MinSize) + " exceeds the largest " +
                          SizeText(options.MaxSize));
    const std::vector<TFrameSize> sizes = SizeChoices(options);
    if (sizes.empty()) {
        std::string known;
        for (TFrameSize size : CameraFrameSizes())
            known += (known.empty() ? "" : ", ") + SizeText(size);
        throw TSceneError("no camera frame size lies between " + SizeText(options.MinSize) + " and " +
                          SizeText(options.MaxSize) + " (they are " + known + "): give one size or a wider range");
    }
    if (options.MinDigitHeight > options.MaxDigitHeight)
        throw TSceneError("the smallest digit height " + std::to_string(options.MinDigitHeight) + " exceeds the largest " +
                          std::to_string(options.MaxDigitHeight));
    CheckRange("the stencil share", options.StencilShare, 0, 1);
    CheckRange("the split share", options.SplitShare, 0, 1);
    CheckRange("the photo share", options.PhotoShare, 0, 1);
    CheckRange("the no-number share", options.NoNumberShare, 0, 1);
    CheckDigitHeight("the smallest digit height", options.MinDigitHeight, sizes.front());
    // A track-side run gives every size digits of every height it asks for; a photo's
    // digits are as high as its picture takes.
    if (options.PhotoShare > 0)
        CheckDigitHeight("with a photo share, the largest digit height", options.MaxDigitHeight, sizes.back());
    else
        CheckDigitHeight("the largest digit height", options.MaxDigitHeight, sizes.front());
    // Split numbers take lower digits where they must; the smallest digits must fit
    // split by the narrowest gap.
    if (options.SplitShare > 0)
        CheckDigitHeight("with a split share, the smallest digit height", options.MinDigitHeight, sizes.front(),
                         LeastSplitGap);
    for (int font : options.Fonts)
        if (font < 0 || font >= static_cast<int>(SceneFonts().size()))
            throw TSceneError("font " + std::to_string(font) + " is not one of the " + std::to_string(SceneFonts().size()) +
                              " scene fonts");
}

// ---------------------------------------------------------------------------------
// The renderer.

struct TSceneRenderer::TState {
    TSceneOptions Options;
    TSceneFaces Faces;
    std::unique_ptr<TTrain> Train;  // of the last scene drawn

    TTrain& TrainFor(const TWagonScene& scene);
    TSceneFrame Draw(TTrain& train, int frame);
};

TSceneRenderer::TSceneRenderer(TSceneOptions options) : state_(std::make_unique<TState>())
{
    CheckSceneOptions(options);
    if (options.Fonts.empty())
        for (std::size_t i = 0; i < SceneFonts().size(); ++i)
            options.Fonts.push_back(static_cast<int>(i));
    state_->Options = std::move(options);
    for (int font : state_->Options.Fonts) {
        state_->Faces.Face(font);
        state_->Faces.Face(MarkingFont(font));
    }
}

TSceneRenderer::~TSceneRenderer() = default;

TWagonScene TSceneRenderer::Wagon(std::uint64_t seed, std::uint64_t wagon) const
{
    const TSceneOptions& options = state_->Options;
    const std::uint64_t wagonSeed = TRandom::Derive(seed, wagon);
    TRandom random(wagonSeed);
    TWagonScene scene;
    scene.Kind = RandomKind(random);
    // The first digit tells the kind of wagon: 6 gondolas, 2 boxcars, 7 tank cars; 5 and 9
    // are wagons of private owners and special ones.
    const char kindDigit = scene.Kind == TWagonKind::Gondola ? '6' : scene.Kind == TWagonKind::Boxcar ? '2' : '7';
    std::string first7(1, Chance(random, 0.8) ? kindDigit : Chance(random, 0.5) ? '5' : '9');
    for (int i = 1; i < 7; ++i)
        first7 += static_cast<char>('0' + random.Below(10));
    scene.Number = first7 + static_cast<char>('0' + WagonCheckDigit(first7));
    scene.Font = OneOf(random, options.Fonts);
    const std::vector<TFrameSize> sizes = SizeChoices(options);
    scene.Size = OneOf(random, sizes);
    // Each from a stream of its own, so that one does not depend on the other's share,
    // and a wagon stencilled (or split) under a share is so under any larger one.
    if (options.StencilShare > 0) {
        TRandom stencil(TRandom::Derive(wagonSeed, 1));
        if (Chance(stencil, options.StencilShare))
            scene.Stencil = RandomStencil(stencil);
    }
    if (options.SplitShare > 0) {
        TRandom split(TRandom::Derive(wagonSeed, 2));
        // The widest gap that lets the smallest digits fit the frame, a hundredth short
        // of it, which rounding might overstep.
        const double roomiest = scene.Size.Width / static_cast<double>(options.MinDigitHeight) - NumberWidthPerHeight - 0.01;
        if (Chance(split, options.SplitShare))
            scene.Split = RandomSplit(split, std::min(MostSplitGap, roomiest));
    }
    scene.DigitHeight = Between(random, options.MinDigitHeight,
                                std::min(options.MaxDigitHeight, TallestDigits(scene.Size, scene.Split.Gap)));
    scene.Colour = options.Colour == TColourChoice::Both ? Chance(random, 0.5) : options.Colour == TColourChoice::Colour;

    const bool lightOnDark = options.Polarity == TPolarityChoice::Both ? Chance(random, 0.6)
                                                                        : options.Polarity == TPolarityChoice::LightOnDark;
    // Mostly a clear stencil; one wagon in five faded to a low contrast.
    const double contrast = Chance(random, 0.2) ? random.Uniform(25, 60) : random.Uniform(60, 190);
    double body, paint;
    if (lightOnDark) {
        body = random.Uniform(25, 110);
        paint = std::min(245.0, body + contrast);
        body = std::max(5.0, std::min(body, paint - 25));
    } else {
        body = random.Uniform(125, 230);
        paint = std::max(12.0, body - contrast);
        body = std::min(250.0, std::max(body, paint + 25));
    }
    const TColour bodyColour = AtLuminance(OneOf(random, lightOnDark ? DarkBodies : LightBodies), body);
    const TColour paintHue = lightOnDark ? (Chance(random, 0.85) ? LightPaints[0] : OneOf(random, LightPaints))
                                         : OneOf(random, DarkPaints);
    scene.BodyColour = ToBytes(bodyColour);
    scene.NumberPaint = ToBytes(AtLuminance(paintHue, paint));
    // The other markings are as old as the paint, or older than a renewed number.
    scene.MarkingPaint = ToBytes(AtLuminance(paintHue, paint + (body - paint) * random.Uniform(0, 0.3)));
    scene.Weathering = (random.Unit() + random.Unit()) / 2;

    TCamera& camera = scene.Camera;
    // The shutter is set for the number: its blur is a fraction of the digits' height.
    const double blur = random.Unit();
    camera.MotionBlur = scene.DigitHeight * (blur < 0.5    ? random.Uniform(0, 0.06)
                                             : blur < 0.85 ? random.Uniform(0.06, 0.18)
                                                           : random.Uniform(0.18, 0.35));
    const double focus = random.Unit();
    camera.Defocus = focus < 0.6 ? random.Uniform(0, 0.8) : focus < 0.9 ? random.Uniform(0.8, 1.5) : random.Uniform(1.5, 2.5);
    camera.Noise = random.Uniform(1, 12);
    camera.Tilt = random.Uniform(-2.5, 2.5);
    camera.Keystone = random.Uniform(-0.04, 0.04);
    camera.LightGradient = random.Uniform(-0.35, 0.35);
    camera.Shadow = Chance(random, 0.3) ? random.Uniform(0.25, 0.6) : 0;
    const bool jpeg = options.Format == TFormatChoice::Both ? Chance(random, 0.5) : options.Format == TFormatChoice::Jpeg;
    camera.JpegQuality = jpeg ? Between(random, 35, 95) : 0;

    scene.Frames = options.FramesPerWagon;
    scene.MovingRight = Chance(random, 0.5);
    scene.Detail = random.Next();
    // Each from a stream of its own, as the paint's.
    if (options.NoNumberShare > 0) {
        TRandom other(TRandom::Derive(wagonSeed, 3));
        if (Chance(other, options.NoNumberShare))
            TakeTheNumberAway(other, options, scene);
    }
    if (options.PhotoShare > 0) {
        TRandom photo(TRandom::Derive(wagonSeed, 4));
        if (Chance(photo, options.PhotoShare))
            PhotographStanding(photo, options, scene);
    }
    return scene;
}

TSceneFrame TSceneRenderer::Render(const TWagonScene& scene, int frame)
{
    CheckScene(scene, frame);
    return state_->Draw(state_->TrainFor(scene), frame);
}

namespace {

// What a train's layout depends on: everything but the camera, the paints and grey or colour.
auto LayoutKey(const TWagonScene& scene)
{
    return std::tie(scene.Number, scene.Kind, scene.Font, scene.DigitHeight, scene.Size, scene.BodyColour,
                    scene.Weathering, scene.Frames, scene.MovingRight, scene.Detail, scene.Stencil, scene.Split);
}

} // namespace

TTrain& TSceneRenderer::TState::TrainFor(const TWagonScene& scene)
{
    if (Train != nullptr && LayoutKey(Train->Scene) == LayoutKey(scene)) {
        Train->Scene = scene;
        return *Train;
    }
    Train.reset();
    Train = LayOutTrain(Faces, scene);
    return *Train;
}

TSceneFrame TSceneRenderer::TState::Draw(TTrain& train, int frame)
{
    const TWagonScene& scene = train.Scene;
    if (scene.Photo.Taken)
        return TakePhoto(Faces, train);
    const double s = train.Scale;
    const int W = scene.Size.Width;
    const TLens lens = MakeLens(scene);
    const int margin = lens.Margin, CW = lens.Canvas.width, CH = lens.Canvas.height;

    // Where the train is: the number's left ink crosses the frame at an even pace, from
    // beyond one edge to beyond the other; the wagon sways a little on its springs.
    const double travel = W + train.InkWidth + train.LeadIn + train.LeadOut;
    const double t = scene.Frames == 1 ? 0.5 : static_cast<double>(frame) / (scene.Frames - 1);
    double inkX = scene.MovingRight ? -train.InkWidth - train.LeadIn + t * travel : W + train.LeadIn - t * travel;
    if (scene.Frames == 1)
        inkX = (W - train.InkWidth) / 2;
    const double viewU = train.NumberU + train.InkLeft / s - (inkX + margin) / s;  // train u at canvas column 0
    const double sway = train.SwayAmplitude * Sine(train.SwayPhase + frame * 0.9);
    const double railRow = margin + train.NumberRow + sway + (train.NumberY + train.NumberMm / 2) * s;

    // The wagons in view, and the paint of the number and the markings on the canvas.
    const std::pair<int, int> places = PlacesAlong(Faces, train, viewU, viewU + CW / s);
    cv::Mat numberInk(CH, CW, CV_32FC1, cv::Scalar(0));
    cv::Mat markingInk(CH, CW, CV_32FC1, cv::Scalar(0));
    std::vector<std::vector<cv::Point2f>> digitInk;
    if (!scene.Number.empty())
        DrawNumber(Faces.Face(scene.Font), scene.Number, train.NumberStyle, scene.Stencil, scene.Split,
                   (train.NumberU - viewU) * s, railRow - train.NumberY * s, numberInk, digitInk);
    for (int place = places.first; place <= places.second; ++place)
        DrawMarkings(Faces, place == 0 ? train.Markings : train.NeighbourMarkings[place], s,
                     viewU - TrainBody(Faces, train, place).Start, railRow, markingInk);

    const std::vector<const TWagonBody*> wagons = TrainBodies(Faces, train, places);
    std::vector<TColumn> columns(static_cast<std::size_t>(CW));
    for (int x = 0; x < CW; ++x)
        columns[x] = ColumnAt(wagons, viewU + (x + 0.5) / s);

    // The train's layer: its colour under the light, premultiplied by its cover.
    const TLight light(train, frame);
    const TColour numberPaint = ToColour(scene.NumberPaint), markingPaint = ToColour(scene.MarkingPaint);
    cv::Mat trainLayer(CH, CW, CV_32FC4, cv::Scalar(0, 0, 0, 0));
    for (int y = 0; y < CH; ++y) {
        const double height = (railRow - (y + 0.5)) / s;  // mm above the rail
        cv::Vec4f* out = trainLayer.ptr<cv::Vec4f>(y);
        const float* numberRow = numberInk.ptr<float>(y);
        const float* markingRow = markingInk.ptr<float>(y);
        for (int x = 0; x < CW; ++x) {
            const TColumn& column = columns[x];
            const double u = viewU + (x + 0.5) / s;
            TSurface surface;
            const bool hit = column.Body != nullptr ? ShadeWagon(*column.Body, column.U, height, surface)
                                                    : ShadeCouplers(column, u, height, surface);
            if (!hit)
                continue;
            const TColour colour =
                Paint(surface, column, u, height, numberRow[x], markingRow[x], numberPaint, markingPaint) *
                light.OnTrain(x - margin, y - margin);
            out[x] = cv::Vec4f(colour[0], colour[1], colour[2], 1.0f);
        }
    }

    // The train moves while the shutter is open, the background does not; the
    // background is drawn only where the train leaves some of it in view.
    BlurRows(trainLayer, scene.Camera.MotionBlur);
    cv::Mat canvas(CH, CW, scene.Colour ? CV_8UC3 : CV_8UC1);
    for (int y = 0; y < CH; ++y) {
        const double height = (railRow - (y + 0.5)) / s;
        const cv::Vec4f* front = trainLayer.ptr<cv::Vec4f>(y);
        std::uint8_t* out = canvas.ptr<std::uint8_t>(y);
        for (int x = 0; x < CW; ++x) {
            const float behind = 1 - front[x][3];
            TColour pixel(front[x][0], front[x][1], front[x][2]);
            if (behind > 1e-4f)
                pixel += BackgroundAt(train.Background, x - margin, y - margin, height, s) *
                         (behind * light.At(x - margin, y - margin));
            StorePixel(out, x, scene.Colour, pixel);
        }
    }

    TSceneFrame result;
    result.Image = Expose(canvas, lens, scene, frame);
    const cv::Rect whole(0, 0, scene.Size.Width, scene.Size.Height);
    if (!scene.Stamp.empty())
        BurnStamp(result.Image, whole, scene.Size, Faces, scene.Stamp, TRandom::Derive(scene.Detail, 3000));
    std::vector<std::vector<cv::Point2f>> frameInk(digitInk.size());
    for (std::size_t d = 0; d < digitInk.size(); ++d)
        if (!digitInk[d].empty())
            cv::perspectiveTransform(digitInk[d], frameInk[d], cv::Mat(lens.CanvasToFrame));
    result.Truth = MakeTruth(frame, frameInk, whole, light);
    return result;
}
