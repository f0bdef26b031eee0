#pragma once

// The top and height of a line's digits to a fraction of a pixel, from the grey levels
// across its digits' edges.

#include <opencv2/core/mat.hpp>

#include "reader/NumberLocator.h"

// Sets line.Top and line.DigitHeight from the edges in `grey` (CV_8UC1); leaves them
// when fewer than two digits show clear edges.
void MeasureEdges(const cv::Mat& grey, TNumberLine& line);
