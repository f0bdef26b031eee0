#pragma once

// Frames of freight wagon sides passing a fixed track-side camera, with the truth of
// each frame: the wagon's eight-digit number stencilled among the other markings on a
// weathered gondola, boxcar or tank car side, seen over consecutive frames as the wagon
// moves past (the number entering, wholly in view, leaving), with motion blur,
// defocus, tilt, uneven light and sensor noise. The same seed gives the same pixels on
// every machine: every random choice comes from TRandom, every pixel from plain
// floating-point arithmetic in a fixed order (no C library sine or exponential, whose
// last bit depends on the processor) and OpenCV's fixed-point 8-bit warp and blur.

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

// What frames fit in: the smallest and largest, and the digits' heights.
constexpr TFrameSize SmallestFrame{320, 240};
constexpr TFrameSize LargestFrame{1920, 1080};
constexpr int SmallestDigitHeight = 8;
constexpr int LargestDigitHeight = 80;

// The common camera sizes a range of sizes chooses from, smallest first.
const std::vector<TFrameSize>& CameraFrameSizes();

enum class TPolarityChoice { LightOnDark, DarkOnLight, Both };
enum class TColourChoice { Grey, Colour, Both };
enum class TFormatChoice { Png, Jpeg, Both };

// What a run of wagons varies over.
struct TSceneOptions {
    int FramesPerWagon = 12;            // 1..1000
    TFrameSize MinSize = SmallestFrame;  // equal sizes: every frame that size; else each wagon
    TFrameSize MaxSize = LargestFrame;   // one of CameraFrameSizes() between them
    int MinDigitHeight = CameraMinDigitHeight;  // pixels, the height of a flat-topped digit
    int MaxDigitHeight = CameraMaxDigitHeight;
    TPolarityChoice Polarity = TPolarityChoice::Both;
    TColourChoice Colour = TColourChoice::Both;  // grey frames are CV_8UC1, colour CV_8UC3
    TFormatChoice Format = TFormatChoice::Both;  // JPEG of varied quality
    std::vector<int> Fonts;             // indices into SceneFonts(); empty: every one
};

// Throws TSceneError naming the option and the accepted values: a count, size or
// height out of range, a minimum above its maximum, a range with no camera size in it,
// digits too high for the frames (eight of them must fit the narrowest frame, a digit a
// quarter of the lowest), an unknown font.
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

// One wagon and how the camera sees it. TSceneRenderer::Wagon fills it from a seed; a
// caller may change any field (a benchmark sweeping one condition, a test taking the
// camera's faults away) and render the result.
struct TWagonScene {
    std::string Number;            // eight digits
    TWagonKind Kind = TWagonKind::Gondola;
    int Font = 0;                  // index into SceneFonts()
    int DigitHeight = 24;          // pixels from the top of a flat-topped digit to its baseline
    TFrameSize Size{640, 480};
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
};

// Light paint on a darker body, or the other way round (by luminance).
TPolarity PolarityOf(const TWagonScene& scene);
// Levels of luminance between the number's paint and the body's clean paint.
double ContrastOf(const TWagonScene& scene);

// Where the number is in one frame, and what the frame shows of it.
struct TFrameTruth {
    int Frame = 0;
    cv::Rect NumberBox;             // the ink of all eight digits, in frame pixels; it reaches
                                    // outside the frame when the frame shows part of the number
    std::array<cv::Rect, 8> DigitBoxes;  // the ink of each digit, likewise
    TVisibility Visibility = TVisibility::None;  // NumberBox inside the frame, across its edge, outside
    int DigitsInFrame = 0;          // digits wholly inside the frame
    bool ShadowAcrossNumber = false;  // the edge of a cast shadow crosses the number
};

struct TSceneFrame {
    cv::Mat Image;  // CV_8UC3 (BGR) or CV_8UC1, scene.Size, before any JPEG compression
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
    // seed, the index and the options alone.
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
