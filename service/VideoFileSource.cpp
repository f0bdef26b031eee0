#include "service/VideoFile.h"

#include <opencv2/videoio.hpp>

#include "Sources.h"
#include "engine/RegularFile.h"
#include "platform/SystemClock.h"
#include "reader/FrameFile.h"

// Files are FFmpeg's to read: left to choose, OpenCV would also try its camera back ends
// on a file FFmpeg refuses, and one of them leaks what it allocates.
std::string OpenVideoFile(const std::string& file, cv::VideoCapture& capture, std::size_t& frameCount)
{
    frameCount = 0;
    const TRegularFile regular = OpenRegularFile(file);
    if (!regular.Fault.empty())
        return "cannot open the file: " + regular.Fault;
    try {
        if (!capture.open(file, cv::CAP_FFMPEG))
            return "not a frame file (.png, .jpg, .jpeg, .pgm, .ppm or .bmp), nor a video that can be read";
        const double width = capture.get(cv::CAP_PROP_FRAME_WIDTH);
        const double height = capture.get(cv::CAP_PROP_FRAME_HEIGHT);
        if (width * height > static_cast<double>(MaxFramePixels))
            return "the video's frames are larger than a frame may be";
        const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
        frameCount = count > 0 && count < 1e12 ? static_cast<std::size_t>(count) : 0;
    } catch (const cv::Exception& error) {
        return std::string("the video cannot be read: ") + error.what();
    }
    return "";
}

namespace {

// A recorded video, read to its end. Its frames are timed when they are decoded: a
// recording says nothing of when it was made, and a wagon is then logged after its frames.
class TVideoFileSource : public TFrameSource {
public:
    TVideoFileSource(std::string file, const std::atomic<bool>& stop) : file_(std::move(file)), stop_(stop)
    {
        std::size_t frames = 0;
        const std::string fault = OpenVideoFile(file_, capture_, frames);
        if (!fault.empty())
            throw TFrameSourceError(file_ + ": " + fault);
    }

    TSourceStep Next(TSourceFrame& frame) override
    {
        if (stop_)
            return TSourceStep::Stopped;
        frame = {};
        try {
            if (!capture_.read(frame.Image) || frame.Image.empty())
                return TSourceStep::End;
        } catch (const cv::Exception&) {  // a damaged frame: the video ends there
            return TSourceStep::End;
        }
        ++index_;
        frame.Where = {file_ + "#" + std::to_string(index_), index_, MillisecondsSinceEpoch()};
        return TSourceStep::Frame;
    }

private:
    std::string file_;
    const std::atomic<bool>& stop_;
    cv::VideoCapture capture_;
    std::int64_t index_ = 0;
};

} // namespace

std::unique_ptr<TFrameSource> OpenVideoFileSource(const std::string& file, const std::atomic<bool>& stop)
{
    return std::make_unique<TVideoFileSource>(file, stop);
}
