#pragma once

// The markings: what is stencilled on a wagon's side besides the number (the
// seven-digit line, the load limit, the tare, the year built, boxed maintenance marks,
// the owner's block, a tank car's load), laid out once per wagon in mm clear of each
// other and of the number, and drawn onto a coverage canvas in each frame.

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Text.h"
#include "WagonBody.h"
#include "training/Random.h"

struct TTrain;

struct TMarking {
    enum class TKind { Text, Frame, Block } Kind = TKind::Text;
    std::u32string Text;  // Text: the line; Block: the letters cut out of it
    TTextStyle Style;     // its CapHeight in mm, scaled when drawn
    double U = 0;         // Text: the pen's start; Frame, Block: the left edge
    double Y = 0;         // Text: the baseline; Frame, Block: the bottom edge
    double Width = 0, Height = 0;  // Frame, Block, mm
    double Line = 0;      // Frame: the width of its line, mm
    std::u32string Second;  // Frame: a second line of text under the first
};

// The face the markings of a wagon numbered in `font` are stencilled in: that font when
// it draws their Russian text, else the first scene font that does.
int MarkingFont(int font);

// The markings around the number (or, on a neighbour, the same kinds without it): a
// seven-digit line, the load limit, the tare, the year built, boxed maintenance marks, a
// block of the owner's letters; each where it keeps clear of the others and stays on the side.
// Appends them to `markings`.
void LayOutMarkings(TSceneFaces& faces, const TTrain& train, TRandom& random, const TWagonBody& body, bool withNumber,
                    std::vector<TMarking>& markings);

// Adds the markings' paint to the coverage canvas (CV_32FC1, 0..1) at `scale` pixels
// per mm (the train's, or less where a photo sees much of the side): viewU is the
// wagon's own u at canvas column 0, railRow the canvas row of the top of the rail.
void DrawMarkings(TSceneFaces& faces, const std::vector<TMarking>& markings, double scale, double viewU,
                  double railRow, cv::Mat& coverage);
