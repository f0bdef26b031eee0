#pragma once

// The truth of a frame: where the digits' ink went through the lens, how much of the
// number the frame shows, and whether a shadow's edge crosses it.

#include <vector>

#include <opencv2/core/types.hpp>

#include "Camera.h"
#include "scenes/SceneRenderer.h"

// The digits' ink carried through the lens into the frame: their boxes, how much of
// the number the frame shows, whether a shadow's edge crosses it.
TFrameTruth MakeTruth(int frame, const std::vector<std::vector<cv::Point2f>>& digitInk, const TLens& lens,
                      const TLight& light, const TWagonScene& scene);
