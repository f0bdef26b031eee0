#pragma once

// A video file opened for reading frame after frame.

#include <cstddef>
#include <string>

namespace cv {
class VideoCapture;
}

// The video opened, or why it cannot be (empty when it is): only a regular file is
// opened (a FIFO would keep the decoder waiting), and frames larger than a frame file
// may hold are refused. `frameCount` gets the frames the file says it holds, 0 when it
// does not say.
std::string OpenVideoFile(const std::string& file, cv::VideoCapture& capture, std::size_t& frameCount);
