#pragma once

// Where in a frame lines of digits may be: runs of marks of one height at a steady
// pitch, dark on light or light on dark.
//
// Positions are continuous frame coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1).

#include <limits>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "reader/DigitHeights.h"

struct TNumberLine {
    cv::Rect Box;              // the digits' bounding box, from the geometry below, within the frame
    double Left = 0;           // x where the first digit's ink begins, at the digits' mid-height
    double Top = 0;            // y of the digits' top at Left
    double DigitHeight = 0;    // pixels
    double DigitWidth = 0;     // pixels of a digit's ink across (a 1 is narrower)
    double Pitch = 0;          // pixels from one digit's centre to the next
    double Slant = 0;          // horizontal pixels per pixel of height, positive leaning right
    double Tilt = 0;           // vertical pixels per pixel along the line, positive falling to the right
    bool LightOnDark = false;  // light paint on a darker body
    int Marks = 0;             // digit positions from the first mark to the last
    int FilledMarks = 0;       // those holding a mark as high as a digit (a gap between words holds none)
    double Score = 0;          // how digit-like the line is; eight steady marks score above 7
};

// The digit heights a search looks for, in frame pixels: by default every height from
// LeastDigitHeight to the picture's own (a crop around one number). The search takes
// the frame at the coarsest resolution that still shows the smallest and halves it
// until the tallest fit, so the range below costs most: a track-side camera's (14 to
// 40) is searched in about half the time of the whole.
struct TLineSearch {
    double MinDigitHeight = LeastDigitHeight;  // searched from LeastDigitHeight at the least
    double MaxDigitHeight = std::numeric_limits<double>::infinity();  // the picture's height at the most
};

// Candidate lines of a frame (CV_8UC1; an empty frame has none), the likeliest first.
std::vector<TNumberLine> FindNumberLines(const cv::Mat& grey, const TLineSearch& search = {});
