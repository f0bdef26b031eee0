#pragma once

// Lines of marks in the paint mask of one level of the search: marks of a digit's
// size and fill, side by side at one height, measured as a line of digits.

#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "reader/NumberLocator.h"

// The marks a level looks for are this many of its pixels high.
constexpr int MinMarkHeight = 9;
constexpr int MaxMarkHeight = 25;

// Adds the lines of marks `lowestMark` to MaxMarkHeight high in the level's paint mask
// (CV_8UC1) to `lines`, in frame pixels: the level's pixel is scaleX by scaleY of the
// frame's, and the level's corner lies at `origin` of the frame (left of and above it,
// for a level with a border).
void FindLinesOnLevel(const cv::Mat& mask, bool lightOnDark, int lowestMark, double scaleX, double scaleY,
                      cv::Point2d origin, std::vector<TNumberLine>& lines);
