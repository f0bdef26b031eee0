#pragma once

// Lines of marks in the paint mask of one level of the search: marks of a digit's
// size and fill, side by side at one height, measured as a line of digits.

#include <vector>

#include <opencv2/core/mat.hpp>

#include "reader/NumberLocator.h"

// The marks a level looks for are this many of its pixels high.
constexpr int MinMarkHeight = 9;
constexpr int MaxMarkHeight = 25;

// Adds the lines of the level's paint mask (CV_8UC1) to `lines`, in frame pixels: the
// level's pixel is scaleX by scaleY of the frame's.
void FindLinesOnLevel(const cv::Mat& mask, bool lightOnDark, double scaleX, double scaleY,
                      std::vector<TNumberLine>& lines);
