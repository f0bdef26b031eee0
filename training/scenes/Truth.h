#pragma once

// The truth of a frame: where the digits' ink went through the lens, how much of the
// number the frame shows, and whether a shadow's edge crosses it.

#include <vector>

#include <opencv2/core/types.hpp>

#include "Camera.h"
#include "scenes/SceneRenderer.h"

// The pixels ink's points lie in (the centres of its pixels carried into a picture):
// from the floor of the least to the floor of the most, both included.
cv::Rect PixelBox(const std::vector<cv::Point2f>& points);

// The truth of a picture of `size` from its number's ink carried into it: for each
// letter, the centres of its pixels at least half covered, in the picture's pixels.
// `inPhoto` is where the picture lies in the frame the light is fixed in. Ink of other
// than eight letters is no wagon number: its truth has none.
TFrameTruth MakeTruth(int frame, const std::vector<std::vector<cv::Point2f>>& pictureInk, const cv::Rect& inPhoto,
                      const TLight& light);
