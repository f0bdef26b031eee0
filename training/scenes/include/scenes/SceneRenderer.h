#pragma once

// Frames of freight wagon sides passing a fixed track-side camera, with the truth of
// each frame: the wagon's eight-digit number stencilled among the other markings on a
// weathered gondola, boxcar or tank car side, seen over consecutive frames as the wagon
// moves past (the number entering, wholly in view, leaving), with motion blur,
// defocus, tilt, uneven light and sensor noise. Or photos of a standing wagon, as
// phones and yard cameras take them: from aside, through lenses that bend straight
// lines, at up to 3840 x 2160, some cut down to the number. Some wagons carry no
// eight-digit number, to count the numbers read where there are none. The same seed
// gives the same pixels on every machine: every random choice comes from TRandom,
// every pixel from plain floating-point arithmetic in a fixed order (no C library
// sine or exponential, whose last bit depends on the processor) and OpenCV's
// fixed-point 8-bit warp, remap and blur.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "reader/DigitHeights.h"
#include "scenes/SceneFonts.h"

enum class TWagonKind { Gondola, Boxcar, TankCar };
enum class TPolarity { LightOnDark, DarkOnLight };  // the paint against the body
enum class TVisibility { Whole, Partial, None };    // how much of the number the frame shows

struct TFrameSize {
    int Width = 0;
    int Height = 0;
};
bool operator==(TFrameSize a, TFrameSize b);

// What frames and photos fit in: the smallest and largest, the largest a track-side
// camera gives (the sizes' default range ends there), and the digits' heights.
constexpr TFrameSize SmallestFrame{320, 240};
constexpr TFrameSize LargestFrame{3840, 2160};
constexpr TFrameSize LargestTrackSideFrame{1920, 1080};
constexpr int SmallestDigitHeight = 8;
constexpr int LargestDigitHeight = 300;

// The common camera and phone sizes a range of sizes chooses from, narrowest first.
const std::vector<TFrameSize>& CameraFrameSizes();

enum class TPolarityChoice { LightOnDark, DarkOnLight, Both };
enum class TColourChoice { Grey, Colour, Both };
enum class TFormatChoice { Png, Jpeg, Both };

// What a run of wagons varies over.
struct TSceneOptions {
    int FramesPerWagon = 12;            // 1..1000
    TFrameSize MinSize = SmallestFrame;  // equal sizes: every frame that size; else each wagon
    TFrameSize MaxSize = LargestTrackSideFrame;  // one of CameraFrameSizes() between them
    int MinDigitHeight = CameraMinDigitHeight;  // pixels, the height of a flat-topped digit
    int MaxDigitHeight = CameraMaxDigitHeight;
    TPolarityChoice Polarity = TPolarityChoice::Both;
    TColourChoice Colour = TColourChoice::Both;  // grey frames are CV_8UC1, colour CV_8UC3
    TFormatChoice Format = TFormatChoice::Both;  // JPEG of varied quality
    std::vector<int> Fonts;             // indices into SceneFonts(); empty: every one
    double StencilShare = 0;            // 0..1: the share of wagons whose number is stencilled (TStencil)
    double SplitShare = 0;              // 0..1: the share whose number is split 4 + 4 (TNumberSplit)
    double PhotoShare = 0;              // 0..1: the share photographed standing (TPhoto), one picture each
    double NoNumberShare = 0;           // 0..1: the share whose side carries another railway's seven or
                                        // eleven digits, or no number and a date stamped on the picture
};

// Throws TSceneError naming the option and the accepted values: a count, size or
// height out of range, a minimum above its maximum, a range with no camera size in it,
// digits too high for the frames (eight of them must fit the narrowest frame, a digit a
// quarter of the lowest; with a split share, the smallest digits split by the narrowest
// gap; with a photo share, whose digits are as high as each picture takes, the largest
// digits the widest frame), an unknown font, a share outside 0..1.
void CheckSceneOptions(const TSceneOptions& options);

// The camera's and the light's conditions of a wagon's frames.
struct TCamera {
    double MotionBlur = 0;     // 0..60 pixels the side moves while the shutter is open
    double Defocus = 0;        // 0..8, sigma of the lens blur in pixels
    double Noise = 0;          // 0..40, sigma of the sensor noise in levels at mid-grey
    double Tilt = 0;           // -10..10 degrees the picture is turned, positive clockwise
    double Keystone = 0;       // -0.2..0.2: the right edge is this much taller than the left
    double LightGradient = 0;  // -0.8..0.8: light at the right of the frame 1+g, at the left 1-g
    double Shadow = 0;         // 0..0.9: how much a cast shadow across the frame darkens the train
    int JpegQuality = 0;       // 0: stored losslessly (PNG); 1..100: stored as JPEG of that quality
};

// How a stencil breaks the number's digits. A stencil holds together only where each
// counter (the hole of a 0, 4, 6, 8 or 9) is joined to the outside, so a narrow bridge of
// bare body crosses the stroke from each counter up to the outside, or down, or both (a 0
// gapped at its top and bottom, an 8 above its upper counter and below its lower one);
// some stencils also part every digit with thin bands across it.
struct TStencil {
    bool Cut = false;           // false: solid digits, the other fields unused
    double BridgeWidth = 0.08;  // 0.05..0.14 digit heights, and at least 1.5 pixels
    bool BridgesAbove = true;   // at least one of the two
    bool BridgesBelow = true;
    int Bands = 0;              // 0..2
    std::array<double, 2> BandHeights{0.35, 0.65};  // 0.1..0.9 digit heights above the baseline
    double BandWidth = 0.05;    // 0.03..0.08 digit heights, and at least 1.5 pixels
};
bool operator==(const TStencil& a, const TStencil& b);

// What stands in the gap of a split number: bare body, a rib or post, or the edge of a
// door or panel whose paint is of another shade.
enum class TGapMark { None, Rib, Edge };

// A number split 4 + 4: the fifth to eighth digits stand further right than evenly
// spaced ones, often beyond a rib or a door's edge.
struct TNumberSplit {
    double Gap = 0;                  // 0: not split; else 0.3..2 digit heights the gap is widened by
    TGapMark Mark = TGapMark::None;  // the rest is used when both a gap and a mark are given
    double MarkAt = 0.5;             // 0.35..0.65: where the rib's middle or the edge is across the gap
    double MarkWidth = 0.3;          // 0.15..0.4: the rib's width as a share of the gap
    double MarkShade = 1;            // 0.7..1.3: the rib's paint, or the panel's past the edge, to the body's
    bool ShadeRight = true;          // the panel lies right of the edge, under the last four digits
};
bool operator==(const TNumberSplit& a, const TNumberSplit& b);

// A photo of the standing wagon, as a phone or a yard camera takes it: from where
// someone stood, seldom square to the side, through a lens that may bend straight
// lines (barrel distortion, a fisheye's at the most), and perhaps cut down to the part
// around the number, as users paste it from a bigger picture. The camera's roll is
// TCamera::Tilt; a photo has no keystone (its perspective is its own) and no motion
// blur (its wagon stands).
struct TPhoto {
    bool Taken = false;        // false: frames of the track-side camera, the rest unused
    double FieldOfView = 65;   // 30..100 degrees across the photo's width, as the lens draws its middle
    double Yaw = 0;            // -40..40 degrees the camera is turned from square to the side, positive
                               // to the right (the side to the right is further away)
    double Pitch = 0;          // -25..25 degrees it looks up at the side (positive) or down
    double Barrel = 0;         // 0..0.7: the lens draws a point at the photo's corner from where a
                               // plain lens would show one 1 / (1 - Barrel) times as far out
    double NumberX = 0.5;      // 0.02..0.98: where the number's middle is, as shares of the photo's
    double NumberY = 0.5;      // width and height
    bool Cropped = false;      // the picture is the part of the photo around the number
    std::array<int, 4> CropMargins{};  // -2..4000 pixels kept beyond the number's ink left, above,
                                       // right and below, as far as the photo reaches; a
                                       // negative margin cuts into the ink
};
bool operator==(const TPhoto& a, const TPhoto& b);

// One wagon and how the camera sees it. TSceneRenderer::Wagon fills it from a seed; a
// caller may change any field (a benchmark sweeping one condition, a test taking the
// camera's faults away) and render the result.
struct TWagonScene {
    std::string Number;            // eight digits; or another railway's seven or eleven, or none (empty)
    TWagonKind Kind = TWagonKind::Gondola;
    int Font = 0;                  // index into SceneFonts()
    int DigitHeight = 24;          // pixels from the top of a flat-topped digit to its baseline (in a
                                   // photo, at the number's middle)
    TFrameSize Size{640, 480};     // the frames', or the photo's (its picture may be cut from it)
    bool Colour = true;            // CV_8UC3 (BGR) frames, else CV_8UC1
    cv::Vec3b BodyColour{40, 50, 110};  // BGR of the body's clean paint
    cv::Vec3b NumberPaint{220, 225, 230};
    cv::Vec3b MarkingPaint{200, 205, 210};  // the other markings' paint
    double Weathering = 0.5;       // 0: new paint; 1: rusty, grimy, worn
    TCamera Camera;
    int Frames = 12;               // frames the wagon takes to pass (1..1000): the number
                                   // crosses the frame over them, entering and leaving
    bool MovingRight = true;       // the train moves to the right of the frame
    std::uint64_t Detail = 0;      // seed of the rest: layout, markings, textures, neighbours, path
    TStencil Stencil;              // the number's paint: solid unless Stencil.Cut
    TNumberSplit Split;            // evenly spaced unless Split.Gap > 0; eight digits only
    TPhoto Photo;                  // frames of the track-side camera unless Photo.Taken (Frames 1)
    std::string Stamp;             // up to 40 letters of ASCII the camera burns into a corner of the
                                   // picture ("2026-12-19 16:05:33"); empty: none
};

// Light paint on a darker body, or the other way round (by luminance).
TPolarity PolarityOf(const TWagonScene& scene);
// Levels of luminance between the number's paint and the body's clean paint.
double ContrastOf(const TWagonScene& scene);
// How the number is painted: "solid", "stencilled", "split" or "stencilled, split".
const char* LetteringOf(const TWagonScene& scene);
// How the picture was taken: "track-side" (a frame of the passing wagon), or a photo:
// "tight crop" (cropped within half a digit's height of the ink all round), "fisheye"
// (Barrel 0.2 and more), "perspective" (turned or tilted 10 degrees and more from
// square) or "square-on".
const char* ShotOf(const TWagonScene& scene);
// Whether the side carries the wagon's eight-digit number.
bool HasWagonNumber(const TWagonScene& scene);

// Where the number is in one frame (or photo), and what the frame shows of it. A side
// without the wagon's number has its boxes empty and Visibility None.
struct TFrameTruth {
    int Frame = 0;
    cv::Rect NumberBox;             // the ink of all eight digits, in frame pixels; it reaches
                                    // outside the frame when the frame shows part of the number
    std::array<cv::Rect, 8> DigitBoxes;  // the ink of each digit, likewise
    TVisibility Visibility = TVisibility::None;  // NumberBox inside the frame, across its edge, outside
    int DigitsInFrame = 0;          // digits wholly inside the frame
    bool ShadowAcrossNumber = false;  // the edge of a cast shadow crosses the number
    cv::Rect InPhoto;               // where the frame lies in the photo it is cut from: all of
                                    // scene.Size unless the photo is cropped
};

struct TSceneFrame {
    cv::Mat Image;  // CV_8UC3 (BGR) or CV_8UC1, of InPhoto's size, before any JPEG compression
    TFrameTruth Truth;
};

// Draws the scenes. It keeps the fonts it loads and the textures of the last wagon
// drawn, so consecutive frames of a wagon are cheap; not for use by two threads at once
// (give each thread its own).
class TSceneRenderer {
public:
    // Loads the options' fonts; throws TSceneError for bad options or a missing font
    // (naming the Debian package that has it).
    explicit TSceneRenderer(TSceneOptions options = {});
    ~TSceneRenderer();
    TSceneRenderer(const TSceneRenderer&) = delete;
    TSceneRenderer& operator=(const TSceneRenderer&) = delete;

    // The wagon-th wagon of a run from the seed: a random wagon number with a valid
    // check digit and every condition drawn within the options. It depends on the
    // seed, the index and the options alone. The stencil and the split are drawn
    // apart from the rest, so that with the shares on a wagon is the same wagon but for
    // its number's paint (and, split, digits low enough for the wider number to fit).
    // With both shares 0 nothing of them is drawn. The photo and the missing number are
    // drawn apart too: with their shares 0 a run's wagons are what they were before them.
    TWagonScene Wagon(std::uint64_t seed, std::uint64_t wagon) const;

    // Frame 0..scene.Frames-1 of the wagon. Throws TSceneError for a scene out of
    // range (each field's range is given above) or a font that cannot be loaded.
    TSceneFrame Render(const TWagonScene& scene, int frame);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// The words the truth uses: "gondola", "light-on-dark", "whole", ...
const char* ToString(TWagonKind kind);
const char* ToString(TPolarity polarity);
const char* ToString(TVisibility visibility);
