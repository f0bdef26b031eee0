#include "service/Watcher.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "platform/OrderedBatch.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "reader/WagonAssembler.h"

namespace {

// The crop kept of a frame: the line read, with this much of its height around it, so
// that an operator sees the digits and what is beside them.
constexpr double CropMarginDown = 0.6;
constexpr double CropMarginAcross = 1.0;
// A wagon with no number is logged only when this many of its frames read one text.
constexpr std::int32_t LeastAgreeingUnread = 2;

// What is kept of each frame until its wagon is logged.
struct TWatchedFrame {
    TLoggedFrame Where;
    std::string Text;  // what its likeliest line read as
    std::int32_t Confidence = 0;
    cv::Mat Crop;      // around that line; empty when no line was read
};

struct TFrameOutcome {
    TWatchedFrame Frame;
    TWagonFrameRead Read;
    std::string Error;  // why the frame could not be decoded or read
};

cv::Mat CropAround(const cv::Mat& image, const cv::Rect& box)
{
    const int down = static_cast<int>(CropMarginDown * box.height);
    const int across = static_cast<int>(CropMarginAcross * box.height);
    const cv::Rect around = cv::Rect(box.x - across, box.y - down, box.width + 2 * across, box.height + 2 * down) &
                            cv::Rect(0, 0, image.cols, image.rows);
    return around.empty() ? cv::Mat() : image(around).clone();
}

TFrameOutcome ReadSourceFrame(const TWatchReading& reading, TSourceFrame frame)
{
    TFrameOutcome outcome;
    outcome.Frame.Where = std::move(frame.Where);
    outcome.Error = std::move(frame.Error);
    if (!outcome.Error.empty())
        return outcome;
    try {
        const cv::Mat grey = GreyFrame(frame.Image, TChannelOrder::Bgr);
        const TFrameRead read = reading(grey);
        outcome.Read = WagonFrameReadOf(read);
        outcome.Frame.Text = outcome.Read.Text;
        outcome.Frame.Confidence = read.Best.Confidence;
        if (!read.Best.Line.Box.empty())
            outcome.Frame.Crop = CropAround(frame.Image, read.Best.Line.Box);
    } catch (const std::exception& error) {  // memory running out, a frame of an odd shape
        outcome.Error = error.what();
    }
    return outcome;
}

// The PNG of the surest crop of the frames that read the wagon's text (its number, or
// unread, its likeliest candidate), else of any frame with a crop; none without.
std::vector<unsigned char> CropOfWagon(const TFusedWagon& wagon, const std::vector<TWatchedFrame>& frames)
{
    const std::string text = !wagon.Number.empty() ? wagon.Number
                             : wagon.Candidates.empty() ? std::string() : wagon.Candidates.front().Text;
    const TWatchedFrame* best = nullptr;
    for (const TWatchedFrame& frame : frames) {
        if (frame.Crop.empty())
            continue;
        const bool reads = !text.empty() && frame.Text == text;
        const bool bestReads = best != nullptr && !text.empty() && best->Text == text;
        if (best == nullptr || (reads && !bestReads) || (reads == bestReads && frame.Confidence > best->Confidence))
            best = &frame;
    }
    std::vector<unsigned char> png;
    if (best != nullptr && !cv::imencode(".png", best->Crop, png))
        png.clear();
    return png;
}

TNewWagon WagonToLog(const std::string& source, const TFusedWagon& wagon, const std::vector<TWatchedFrame>& frames)
{
    TNewWagon logged;
    logged.Source = source;
    logged.Number = wagon.Number;
    logged.Confidence = wagon.Confidence;
    logged.Frames = wagon.Frames;
    logged.FramesRead = wagon.FramesRead;
    logged.FramesAgreeing = wagon.FramesAgreeing;
    for (const TWagonCandidate& candidate : wagon.Candidates)
        logged.Candidates.push_back({candidate.Text, candidate.Weight, candidate.Frames});
    logged.First = frames.front().Where;
    logged.Last = frames.back().Where;
    logged.Crop = CropOfWagon(wagon, frames);
    return logged;
}

} // namespace

TWatchTally WatchSource(TFrameSource& source, const std::string& sourceName, TWagonLog& log,
                        const TWatchReading& reading, const TWatchOptions& options, const TWagonLogged& logged)
{
    TWatchTally tally;
    TWagonAssembler<TWatchedFrame> assembler(options.Gap, [&](const TFusedWagon& wagon, std::vector<TWatchedFrame>& frames) {
        if (wagon.Number.empty() && wagon.FramesAgreeing < LeastAgreeingUnread)
            return true;
        const TNewWagon entry = WagonToLog(sourceName, wagon, frames);
        const std::int64_t id = log.Add(entry);
        ++tally.Wagons;
        tally.Numbered += !wagon.Number.empty();
        if (logged)
            logged(id, entry);
        return true;
    });
    assembler.StartGroup(TGrouping::Sequence);
    RunOrdered(
        [&]() -> std::optional<TSourceFrame> {
            TSourceFrame frame;
            if (source.Next(frame) != TSourceStep::Frame)
                return std::nullopt;
            return frame;
        },
        WorkerCount(options.Jobs), [&](TSourceFrame frame) { return ReadSourceFrame(reading, std::move(frame)); },
        [&](TFrameOutcome outcome) {
            ++tally.Frames;
            const bool decoded = outcome.Error.empty();
            if (!decoded) {
                ++tally.BadFrames;
                log.Note({outcome.Frame.Where.Time, sourceName, "bad-frame", outcome.Frame.Where.Name + ": " + outcome.Error});
            }
            return assembler.Add(std::move(outcome.Frame), outcome.Read, decoded) &&
                   assembler.EndIfQuiet(options.QuietFrames);
        });
    assembler.EndGroup();
    return tally;
}
