#pragma once

// A grey picture shrunk by a factor that is no whole number, each pixel the mean of
// the area it covers: what cv::resize gives with cv::INTER_AREA, to the last grey level.
// OpenCV takes that shrink a source row at a time, scattering each row into every
// target row it touches, which costs the locator more than its search on a level;
// this takes each source row once and gathers every target pixel from its taps, four
// source rows at a time, one to each lane of a vector.

#include <opencv2/core/mat.hpp>

// `grey` (CV_8UC1) at `size`, as cv::resize(grey, result, size, 0, 0, cv::INTER_AREA)
// gives it.
cv::Mat ShrunkByArea(const cv::Mat& grey, cv::Size size);
