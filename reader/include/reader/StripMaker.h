#pragma once

// A line of digits cut from a frame and resampled into the strip the templates expect:
// 18 rows, digits 12 rows high from row 3 at a pitch of 7.5 columns, the first digit's
// ink from column 2.5, dark paint on a light body at the levels the base was trained on.

#include <opencv2/core/mat.hpp>

#include "engine/Picture.h"
#include "reader/NumberLocator.h"

constexpr int StripHeight = 18;
constexpr int StripDigitTop = 3;
constexpr int StripDigitHeight = 12;
constexpr double StripPitch = 7.5;
constexpr double StripDigitWidth = 7.2;  // columns of a digit's ink, as the locator measures it in the captures
constexpr double StripInkLeft = 2.5;
// The grey levels of paint and body in the strip.
constexpr double StripPaintLevel = 50;
constexpr double StripBodyLevel = 190;

// Columns of the strip of a line of this many digits: 63 for eight.
int StripWidth(int marks);

// The strip of the line (grey, red = green = blue), StripWidth(line.Marks) columns:
// each digit's ink (DigitWidth wide, or StripDigitWidth / StripPitch of the pitch when
// DigitWidth is 0) is scaled to StripDigitWidth columns and DigitHeight to
// StripDigitHeight rows, slant and tilt taken out; each digit's paint and body are
// brought to the strip's levels, and the rows more than one above or below the digits
// are cleared to body. An empty picture for an empty frame (CV_8UC1), or a line without
// marks, with too many, not finite, or wholly outside the frame.
TPicture MakeStrip(const cv::Mat& grey, const TNumberLine& line);
