#pragma once

// A watcher: the frames of a source read as they come, split into the wagons that pass
// and fused into one number per wagon, each wagon logged once it has passed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "log/WagonLog.h"
#include "reader/WagonFusion.h"
#include "service/FrameSource.h"

struct TFrameRead;
namespace cv {
class Mat;
}

// How a frame (CV_8UC1) is read.
using TWatchReading = std::function<TFrameRead(const cv::Mat& grey)>;

struct TWatchOptions {
    std::size_t Gap = DefaultWagonGap;  // as railnum wagons splits a sequence
    // Frames with no number after which the wagon in progress has passed: about a second
    // of a camera's 25 frames a second.
    std::size_t QuietFrames = 25;
    unsigned Jobs = 0;  // threads reading frames; 0 for every core
};

struct TWatchTally {
    std::size_t Frames = 0;
    std::size_t BadFrames = 0;  // frames that could not be decoded or read
    std::size_t Wagons = 0;     // wagons logged
    std::size_t Numbered = 0;   // of them with a number
};

// Called after each wagon is logged, with its id.
using TWagonLogged = std::function<void(std::int64_t id, const TNewWagon& wagon)>;

// Reads the source until it ends or is stopped, and logs its wagons; the wagon in
// progress when it ends is logged too. A wagon with no number is logged when two of its
// frames read the same text: something was there that could not be read. Frames that
// cannot be decoded are noted in the log and passed over. What the log throws ends the
// watch (TWagonLogError).
TWatchTally WatchSource(TFrameSource& source, const std::string& sourceName, TWagonLog& log,
                        const TWatchReading& reading, const TWatchOptions& options, const TWagonLogged& logged);
