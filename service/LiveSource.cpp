#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <thread>

#include <opencv2/videoio.hpp>

#include "Sources.h"
#include "platform/SystemClock.h"
#include "reader/FrameFile.h"

namespace {

// FFmpeg gives up opening or reading a stream after this long, so that a dead camera
// is found out and tried again.
constexpr int StreamTimeoutMs = 10000;
// A live camera does not wait for the reader: of the frames not yet taken only the
// newest are kept, the older ones dropped.
constexpr std::size_t KeptFrames = 32;
// How often a wait looks whether it was told to stop.
constexpr auto StopCheck = std::chrono::milliseconds(100);

// A stream or a camera device, read on a thread of its own as fast as it gives frames.
// When it is lost (or cannot be opened) it is opened again after a wait that doubles
// each time up to the longest, and said so.
class TLiveSource : public TFrameSource {
public:
    TLiveSource(std::string source, TSourceKind kind, const std::atomic<bool>& stop, TSourceReport report,
                TReconnectBackoff backoff)
        : source_(std::move(source)), kind_(kind), stop_(stop), report_(std::move(report)), backoff_(backoff),
          grabber_([this] { Grab(); })
    {
    }

    ~TLiveSource() override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        arrived_.notify_all();
        grabber_.join();
    }

    TSourceStep Next(TSourceFrame& frame) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (frames_.empty()) {
            if (stop_)
                return TSourceStep::Stopped;
            arrived_.wait_for(lock, StopCheck);
        }
        if (stop_)
            return TSourceStep::Stopped;
        frame = std::move(frames_.front());
        frames_.pop_front();
        return TSourceStep::Frame;
    }

private:
    bool Ending()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return ended_ || stop_;
    }

    bool Open(cv::VideoCapture& capture)
    {
        try {
            if (kind_ == TSourceKind::Device)
                return capture.open(source_, cv::CAP_V4L2);
            return capture.open(source_, cv::CAP_FFMPEG,
                                {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, StreamTimeoutMs, cv::CAP_PROP_READ_TIMEOUT_MSEC,
                                 StreamTimeoutMs});
        } catch (const cv::Exception&) {
            return false;
        }
    }

    // Reads frames until told to stop, opening the source again whenever it is lost.
    void Grab()
    {
        double wait = backoff_.FirstSeconds;
        bool lost = false;
        while (!Ending()) {
            cv::VideoCapture capture;
            if (Open(capture) && capture.get(cv::CAP_PROP_FRAME_WIDTH) * capture.get(cv::CAP_PROP_FRAME_HEIGHT) <=
                                     static_cast<double>(MaxFramePixels)) {
                if (lost)
                    report_("reconnected", source_ + ": reading frames again");
                lost = false;
                wait = backoff_.FirstSeconds;
                ReadUntilLost(capture);
                if (Ending())
                    return;
                report_("dropped", source_ + ": the source stopped giving frames; trying again in " +
                                       SecondsText(wait));
            } else {
                report_("dropped", source_ + ": cannot be opened; trying again in " + SecondsText(wait));
            }
            lost = true;
            Sleep(wait);
            wait = std::min(wait * 2, backoff_.LongestSeconds);
        }
    }

    void ReadUntilLost(cv::VideoCapture& capture)
    {
        while (!Ending()) {
            TSourceFrame frame;
            try {
                if (!capture.read(frame.Image) || frame.Image.empty())
                    return;
            } catch (const cv::Exception&) {
                return;
            }
            ++index_;
            frame.Where = {source_ + "#" + std::to_string(index_), index_, MillisecondsSinceEpoch()};
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (frames_.size() == KeptFrames)
                    frames_.pop_front();
                frames_.push_back(std::move(frame));
            }
            arrived_.notify_one();
        }
    }

    void Sleep(double seconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::unique_lock<std::mutex> lock(mutex_);
        while (!ended_ && !stop_ && std::chrono::steady_clock::now() < until)
            arrived_.wait_for(lock, StopCheck);
    }

    static std::string SecondsText(double seconds)
    {
        std::ostringstream text;
        text << std::setprecision(2) << seconds << " s";
        return text.str();
    }

    std::string source_;
    TSourceKind kind_;
    const std::atomic<bool>& stop_;
    TSourceReport report_;
    TReconnectBackoff backoff_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TSourceFrame> frames_;
    bool ended_ = false;
    std::int64_t index_ = 0;
    std::thread grabber_;  // last: it starts once the rest is made
};

} // namespace

std::unique_ptr<TFrameSource> OpenLiveSource(const std::string& source, TSourceKind kind,
                                             const std::atomic<bool>& stop, TSourceReport report,
                                             TReconnectBackoff backoff)
{
    return std::make_unique<TLiveSource>(source, kind, stop, std::move(report), backoff);
}
