#pragma once

// Lines found on a coarse level measured again in the frame's own pixels, and the
// pieces of a line that a seam, a rib or a shadow's edge split joined again.

#include <vector>

#include <opencv2/core/mat.hpp>

#include "reader/NumberLocator.h"

// The line measured again in `grey` (CV_8UC1): the mask of the level it was found on
// is coarser, blurred, and widened by the means it was compared with. The line as it
// was when its ink there is not a line.
TNumberLine RefineInFrame(const cv::Mat& grey, const TNumberLine& found);

// Whether `b` lies on the row of `a`: digits in the same paint and of about one height,
// its middle near a's baseline carried along a's tilt.
bool OnOneRow(const TNumberLine& a, const TNumberLine& b);

// Adds, for every chain of lines each continuing the one before, the line they make
// together, measured again. The pieces stay, in case the chain joins what is not one line.
void AddJoinedLines(const cv::Mat& grey, std::vector<TNumberLine>& lines);
