#pragma once

// The geometry of a line of digits from its ink: how many digits at what pitch, their
// height, width, slant and the line's tilt, and how steady a line of digits it is.

#include <vector>

#include "MaskRuns.h"
#include "reader/NumberLocator.h"

struct TPoint {
    float X, Y;  // pixel centres
};

// The pixel centres of component c, shifted by (dx, dy), added to `points`.
void AddPoints(const TMaskComponents& components, int c, int dx, int dy, std::vector<TPoint>& points);

struct TInkGeometry {
    TNumberLine Line;  // all but Box and LightOnDark, in the pixels the ink was gathered in
    bool Valid = false;
};

// The slants searched: `range` each side of `centre` in steps of `step`, a slant away
// from `preferred` counting a little against it.
struct TSlantSearch {
    double Centre = 0;
    double Range = 0;
    double Step = 0;
    double Preferred = 0;
};

// The geometry of a line from the pixel centres of its ink (left made upright on
// return): the slant that stands the strokes upright, then the count and pitch, the
// digits' height and width and the line's tilt. `height` and `middleY` are first
// guesses from the marks' boxes.
TInkGeometry MeasureInk(std::vector<TPoint>& points, double height, double middleY, const TSlantSearch& slants);
