#pragma once

// Binary masks of paint taken apart run by run: a mask of paint is mostly empty, so a
// run of set pixels costs what one pixel costs a labelling of the whole picture.

#include <vector>

#include <opencv2/core/mat.hpp>

// Set pixels X0 .. X1 - 1 of row Y.
struct TRun {
    int Y, X0, X1;
};

// An 8-connected component of a mask.
struct TComponent {
    int X0, Y0, X1, Y1;  // its box; X1 and Y1 one past it
    int Area;            // set pixels
    int FirstRun;        // its runs are RunOrder[FirstRun .. FirstRun + RunCount - 1]
    int RunCount;
};

struct TMaskComponents {
    std::vector<TRun> Runs;            // row by row, each row left to right
    std::vector<int> RunOrder;         // indices into Runs, component by component
    std::vector<TComponent> Components;
};

// The 8-connected components of a mask (CV_8UC1, set where not 0).
TMaskComponents LabelComponents(const cv::Mat& mask);

// Noise leaves gaps of up to this many pixels in a line of paint.
constexpr int NoiseGap = 2;

// Clears the runs of set pixels longer than these along rows and columns, bridging
// gaps of up to `gap` pixels that noise leaves in them: panel seams, ribs and the
// edges of plates, which would join the digits they touch into one mark too large to
// be a digit. Where a stroke goes on at both sides of such a line (a rib across a
// digit), the line's pixels are set again, so that the digit is not cut in two.
void ClearLongRuns(cv::Mat& mask, int longestDown, int longestAcross, int gap);
