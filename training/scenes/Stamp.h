#pragma once

// The date and time a camera burns into its pictures: in a corner, light letters on a
// dark outline or band, put on after the sensor and before the compression, so that
// they are as sharp as the camera draws them.

#include <cstdint>
#include <string>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "Text.h"
#include "training/Random.h"

// A date and time as cameras write them, in one of their formats: "2026-12-19
// 16:05:33", "19.12.2026 16:05", "2026/12/19 16:05:33".
std::string RandomStamp(TRandom& random);

// Burns the text into a corner of the photo (or frame) of `size`, its letters' height,
// look and corner drawn from `seed`, as far as the picture (CV_8UC1 or CV_8UC3), the
// part `inPhoto` of it, shows it: a crop from its middle shows none.
void BurnStamp(cv::Mat& picture, const cv::Rect& inPhoto, TFrameSize size, TSceneFaces& faces, const std::string& text,
               std::uint64_t seed);
