#pragma once

// A scene's frame as its file stores it: JPEG at the camera's quality, or PNG when the
// camera stores losslessly. The tools that write scenes and the measurements that read
// them in memory share it, so that both see the same compression.

#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "scenes/SceneRenderer.h"

// ".jpg" or ".png".
const char* SceneFileExtension(const TCamera& camera);

// The file's bytes. Throws TSceneError when the image cannot be encoded.
std::vector<std::uint8_t> EncodeSceneFrame(const TCamera& camera, const cv::Mat& image);
