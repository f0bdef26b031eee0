#pragma once

// Where a watcher's frames come from: a video file (read to its end), a folder that
// frame files are being added to, a stream (RTSP, HTTP and what else OpenCV's FFmpeg
// back end reads) or a V4L2 camera device (these are watched until stopped).

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <opencv2/core/mat.hpp>

#include "log/WagonLog.h"

enum class TSourceKind { VideoFile, Folder, Stream, Device };

// The kind a source names: a URL with a scheme is a stream, a character device a
// camera, a folder a folder, anything else a video file.
TSourceKind KindOfSource(const std::string& source);

struct TSourceFrame {
    cv::Mat Image;        // as decoded: BGR, or grey from a frame file; empty when it could not be
    std::string Error;    // why the frame could not be decoded (a damaged file)
    TLoggedFrame Where;
};

enum class TSourceStep {
    Frame,    // a frame (or a frame that could not be decoded, with its error)
    End,      // a video file has no more frames
    Stopped,  // the watcher was told to stop
};

// What a source says of itself as it goes: "dropped", "reconnected", "bad-frame", with
// a message for people.
using TSourceReport = std::function<void(const std::string& kind, const std::string& message)>;

class TFrameSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    // Waits for the next frame, or until `stop` is set.
    virtual TSourceStep Next(TSourceFrame& frame) = 0;
};

// How long a live source waits before trying again after it was lost: doubling from
// the first wait up to the longest.
struct TReconnectBackoff {
    double FirstSeconds = 1;
    double LongestSeconds = 30;
};

// The source opened. A video file or a folder that cannot be opened is refused
// (TFrameSourceError); a stream or a device that cannot be reached yet is tried again
// and again, with `backoff`, until stopped.
std::unique_ptr<TFrameSource> OpenFrameSource(const std::string& source, const std::atomic<bool>& stop,
                                              TSourceReport report, TReconnectBackoff backoff = {});
