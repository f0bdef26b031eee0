#pragma once

// The wagons of a train: their bodies (gondola, boxcar, tank car) laid out in mm from
// their left ends with their posts, ribs, doors, rivets, running gear and weathered
// textures, drawn once per wagon from a seed; and what each point of a body, or of the
// gap between two, shows under the paint of its markings, its rust and its dirt.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <opencv2/core/types.hpp>

#include "Noise.h"
#include "SceneMath.h"
#include "scenes/SceneRenderer.h"
#include "training/Random.h"

// A row (or column) of rivet heads along a sill, a post or a seam.
struct TRivets {
    bool Vertical = false;
    double From = 0, To = 0;  // along the row, mm
    double Across = 0;        // the row's line, mm
    double Pitch = 150;
    double Radius = 12;
};

// What stands in the gap of a split number: a rib, shaded like a post, or the edge of a
// door or panel whose paint is of another shade, the panel running a door's width from it.
struct TGapFeature {
    TGapMark Kind = TGapMark::None;
    double U = 0;            // the rib's middle, or the edge
    double HalfWidth = 0;    // the rib's
    float Shade = 1;         // the rib's paint, or the panel's, to the body's
    bool ShadeRight = true;  // the panel lies right of the edge
};

// Where a wagon's side, roof, running gear and textures are, in mm from its left end.
struct TWagonBody {
    TWagonKind Kind = TWagonKind::Gondola;
    double Start = 0;   // u of the left end on the train
    double Length = 0;
    double Bottom = 0;  // the side's lower and upper edges; a tank car's barrel between them
    double Top = 0;
    TColour Colour;
    TColour RoofColour;
    TColour UnderColour;  // frame, bogies, wheels
    double Weathering = 0;
    double LightSide = -1;  // the light comes from the left (-1) or the right (+1)
    double Relief = 0.3;    // how strongly the light models the ribs

    // Gondola: posts; boxcar: the corrugation and the door; both: panel seams.
    std::vector<double> Posts;
    double PostHalfWidth = 80;
    std::vector<std::pair<double, double>> Corrugations;  // gondola: horizontal ribs, centre Y and half height
    double RibPitch = 0, RibHalfWidth = 0, RibPhase = 0;
    double DoorLeft = 0, DoorRight = 0;
    TColour DoorColour;
    std::vector<double> Seams;
    // Tank car: the barrel's axis and radius, the depth of its domed ends, the frame.
    double BarrelCentre = 0, BarrelRadius = 0, CapDepth = 0, BarrelInset = 0;
    bool Stripe = false;
    double StripeY = 0, StripeHalf = 0;
    TColour StripeColour;
    bool Ladder = false;
    // Gondola: a load heaped above the sides.
    bool Load = false;
    TColour LoadColour;
    TGrid LoadHeight;  // about -1..1 along the wagon: the heap rises 600 mm * (0.5 + this) over the sides
    std::array<double, 2> Bogies{};  // centres
    std::vector<TRivets> Rivets;
    // Patches of other paint where the side was repaired.
    std::vector<std::pair<cv::Rect2d, TColour>> Patches;
    // A rectangle of fresh paint where the number was renewed.
    bool Renewed = false;
    cv::Rect2d RenewedArea;
    TColour RenewedColour;
    TGapFeature GapMark;  // the number's wagon, its number split

    TGrid Grime;   // dirt, about -1..1
    TGrid Fading;  // sun-faded paint, about -1..1
    TGrid Dents;   // the sheet's slope along the wagon, from the same field
    TGrid Rust;    // rust: patches of fractal noise with streaks added, 0..1
    std::uint64_t WearSeed = 0;

    double End() const { return Start + Length; }
};

// What one point of a wagon shows before the markings and the light.
struct TSurface {
    TColour Base;       // paint
    float Relief = 1;   // light the shape catches
    float Rust = 0;     // 0..1 over the paint
    float Grime = 0;    // 0..1 over the paint
    float Tone = 0;     // -1..1: how dark or bright its rust is
    bool Side = false;  // the side sheet, where markings are painted
};

// The bodies' clean paints, dark and light, which a wagon takes at the luminance it needs.
extern const std::vector<TColour> DarkBodies;
extern const std::vector<TColour> LightBodies;

// Gondolas, boxcars and tank cars as 2 : 1 : 1.
TWagonKind RandomKind(TRandom& random);

// A wagon of the kind, painted in the colour and weathered as much, with its shape and
// textures drawn from `random`; its left end at 0 on the train.
TWagonBody MakeBody(TRandom& random, TWagonKind kind, const TColour& colour, double weathering);

// What the wagon shows at (u, y) in its own millimetres; false where one sees past it.
bool ShadeWagon(const TWagonBody& body, double u, double y, TSurface& surface);

// What each canvas column crosses: a wagon, or the gap between two where the couplers are.
struct TColumn {
    const TWagonBody* Body = nullptr;  // null in a gap
    double U = 0;                      // the wagon's own u
    const TWagonBody* Next = nullptr;  // in a gap: the wagon after it
    double GapFrom = 0, GapTo = 0;     // in a gap: its ends, train u
};

// The automatic couplers in a gap: the shanks and the knuckles locked together.
bool ShadeCouplers(const TColumn& column, double u, double y, TSurface& surface);

// The paint of a point of the train: the surface, the markings' worn paint on the side,
// rust flaking over both, dirt over all.
TColour Paint(const TSurface& surface, const TColumn& column, double u, double y, float numberCover,
              float markingCover, const TColour& numberPaint, const TColour& markingPaint);
