#include "cli/Wagons.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>
#include <opencv2/videoio.hpp>

#include "ExitCode.h"
#include "PictureInput.h"
#include "ProgressBar.h"
#include "VideoDecoderMessages.h"
#include "cli/Messages.h"
#include "platform/Csv.h"
#include "platform/OrderedBatch.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "reader/WagonAssembler.h"
#include "reader/WagonFusion.h"
#include "service/VideoFile.h"

namespace {

namespace fs = std::filesystem;

// A file name need not be UTF-8; what JSON cannot hold becomes U+FFFD.
constexpr auto Lossy = nlohmann::json::error_handler_t::replace;

std::string Counted(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// ---- the inputs ----------------------------------------------------------------------

struct TGroup {
    TGrouping Grouping = TGrouping::Sequence;
    std::vector<std::string> Files;  // the frame files in order; none for a video
    std::string Video;               // the video; empty for frame files
};

// A folder of subfolders is a wagon per subfolder; a folder of frame files, frame files
// named one after another, and a video are each a sequence. What cannot be used goes
// to `faults`, one message each.
std::vector<TGroup> GroupInputs(const std::vector<std::string>& inputs, std::vector<std::string>& faults)
{
    std::vector<TGroup> groups;
    bool namedFrames = false;  // the last group is frame files named one by one, which the next joins
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!fs::is_directory(input, error)) {
            // A frame file by its name; any other file is taken for a video.
            if (HasFrameFileExtension(input)) {
                if (!namedFrames)
                    groups.push_back({TGrouping::Sequence, {}, ""});
                groups.back().Files.push_back(input);
                namedFrames = true;
            } else {
                groups.push_back({TGrouping::Sequence, {}, input});
                namedFrames = false;
            }
            continue;
        }
        namedFrames = false;
        std::vector<std::string> subfolders;
        std::size_t frameFiles = 0;
        for (fs::directory_iterator entry(input, error), end; !error && entry != end; entry.increment(error)) {
            std::error_code unexamined;
            if (entry->is_directory(unexamined))
                subfolders.push_back(entry->path().string());
            else if (HasFrameFileExtension(entry->path().filename().string()))
                ++frameFiles;
        }
        if (error) {
            faults.push_back(input + ": cannot list the folder: " + error.message());
            continue;
        }
        if (subfolders.empty()) {
            std::vector<std::string> files = ExpandInputs({input}, faults, FrameFiles);
            if (!files.empty())
                groups.push_back({TGrouping::Sequence, std::move(files), ""});
            continue;
        }
        if (frameFiles > 0)
            faults.push_back(input + ": " + Counted(frameFiles, "frame file", "frame files") +
                             " beside the folders of its wagons, not read");
        std::sort(subfolders.begin(), subfolders.end());
        for (const std::string& subfolder : subfolders) {
            std::vector<std::string> files = ExpandInputs({subfolder}, faults, FrameFiles);
            if (!files.empty())
                groups.push_back({TGrouping::OneWagon, std::move(files), ""});
        }
    }
    return groups;
}

// ---- reading the frames on several threads ------------------------------------------

// Where a frame came from: its file, or its place in a video (from 1).
struct TFrameName {
    std::string File;
    std::size_t VideoFrame = 0;  // 0 for a frame file
};

enum class TTaskKind {
    Frame,     // a frame to read
    GroupEnd,  // the group's frames are all given
};

struct TFrameTask {
    TTaskKind Kind = TTaskKind::Frame;
    std::size_t Group = 0;
    TFrameName Name;
    cv::Mat Image;      // a video's frame as decoded; a frame file is loaded by the worker
    std::string Error;  // GroupEnd: why a video ended before its end
};

struct TFrameOutcome {
    TTaskKind Kind = TTaskKind::Frame;
    std::size_t Group = 0;
    TFrameName Name;
    TWagonFrameRead Read;
    std::string Error;  // why the frame could not be read, or why a video ended early
};

// The frames of every group in order, each group's followed by its end. Not for two
// threads at once: a video decodes frame after frame.
class TFrameFeed {
public:
    TFrameFeed(const std::vector<TGroup>& groups, std::vector<cv::VideoCapture>& videos,
               const std::vector<std::size_t>& videoFrames)
        : groups_(groups), videos_(videos), videoFrames_(videoFrames)
    {
    }

    // The next task; none once the last group has ended.
    std::optional<TFrameTask> Next()
    {
        if (group_ == groups_.size())
            return std::nullopt;
        TFrameTask task;
        task.Group = group_;
        const TGroup& group = groups_[group_];
        if (group.Video.empty() && frame_ < group.Files.size()) {
            task.Name.File = group.Files[frame_++];
            return task;
        }
        if (!group.Video.empty() && ReadVideoFrame(group_, task.Image)) {
            task.Name = {group.Video, ++frame_};
            return task;
        }
        task.Kind = TTaskKind::GroupEnd;
        if (!group.Video.empty()) {
            const std::size_t expected = videoFrames_[group_];
            if (frame_ == 0)
                task.Error = "the video holds no frame that can be read";
            else if (frame_ < expected)
                task.Error = "the video is cut short: frame " + std::to_string(frame_ + 1) + " of " +
                             std::to_string(expected) + " cannot be read";
            videos_[group_].release();
        }
        ++group_;
        frame_ = 0;
        return task;
    }

private:
    bool ReadVideoFrame(std::size_t group, cv::Mat& image)
    {
        try {
            return videos_[group].read(image) && !image.empty();
        } catch (const cv::Exception&) {  // a damaged frame: the video ends there
            return false;
        }
    }

    const std::vector<TGroup>& groups_;
    std::vector<cv::VideoCapture>& videos_;
    const std::vector<std::size_t>& videoFrames_;
    std::size_t group_ = 0;
    std::size_t frame_ = 0;  // frames of the group given
};

TFrameOutcome ReadTask(const std::vector<TRecognizerWorkspace>& bases, const TFrameReading& reading, TFrameTask task)
{
    TFrameOutcome outcome{task.Kind, task.Group, std::move(task.Name), {}, std::move(task.Error)};
    if (task.Kind != TTaskKind::Frame)
        return outcome;
    try {
        const cv::Mat grey = outcome.Name.VideoFrame == 0 ? LoadFrame(outcome.Name.File) : GreyFrame(task.Image, TChannelOrder::Bgr);
        outcome.Read = WagonFrameReadOf(reading(bases, grey));
    } catch (const std::exception& error) {  // the file's fault, or memory running out
        outcome.Error = error.what();
    }
    return outcome;
}

// ---- the outputs -------------------------------------------------------------------

struct TWagonReport {
    TFusedWagon Wagon;
    TFrameName First;
    TFrameName Last;
};

std::string NameWord(const TFrameName& name)
{
    return EscapeControls(name.File) + (name.VideoFrame > 0 ? "#" + std::to_string(name.VideoFrame) : "");
}

long RoundedWeight(double weight)
{
    return std::lround(weight);
}

// Two decimals: a weight is a sum of confidences, halved for votes the reader did not find.
double Rounded(double value)
{
    return std::round(value * 100) / 100;
}

std::string CandidatesWord(const std::vector<TWagonCandidate>& candidates, char separator)
{
    std::string word;
    for (const TWagonCandidate& candidate : candidates) {
        if (!word.empty())
            word += separator;
        word += candidate.Text + "=" + std::to_string(RoundedWeight(candidate.Weight));
    }
    return word;
}

nlohmann::json NameJson(const TFrameName& name)
{
    return {{"file", name.File},
            {"frame", name.VideoFrame > 0 ? nlohmann::json(name.VideoFrame) : nlohmann::json(nullptr)}};
}

nlohmann::json WagonJson(const TWagonReport& report)
{
    const TFusedWagon& wagon = report.Wagon;
    nlohmann::json candidates = nlohmann::json::array();
    for (const TWagonCandidate& candidate : wagon.Candidates)
        candidates.push_back({{"text", candidate.Text}, {"weight", Rounded(candidate.Weight)}, {"frames", candidate.Frames}});
    return {{"number", wagon.Number.empty() ? nlohmann::json(nullptr) : nlohmann::json(wagon.Number)},
            {"frames", wagon.Frames},
            {"frames_read", wagon.FramesRead},
            {"frames_agreeing", wagon.FramesAgreeing},
            {"confidence", wagon.Confidence},
            {"first", NameJson(report.First)},
            {"last", NameJson(report.Last)},
            {"candidates", std::move(candidates)}};
}

std::string FrameField(const TFrameName& name)
{
    return name.VideoFrame > 0 ? std::to_string(name.VideoFrame) : "";
}

void WriteWagon(std::ostream& out, const TWagonReport& report, TOutputFormat format)
{
    const TFusedWagon& wagon = report.Wagon;
    switch (format) {
    case TOutputFormat::Text:
        out << (wagon.Number.empty() ? "none" : wagon.Number) << "\tframes:" << wagon.Frames
            << "\tread:" << wagon.FramesRead << "\tagreeing:" << wagon.FramesAgreeing
            << "\tconfidence:" << wagon.Confidence << "\tfirst:" << NameWord(report.First)
            << "\tlast:" << NameWord(report.Last);
        if (wagon.Number.empty()) {
            const std::string candidates = CandidatesWord(wagon.Candidates, ',');
            out << "\tcandidates:" << (candidates.empty() ? "-" : EscapeControls(candidates));
        }
        out << '\n';
        return;
    case TOutputFormat::Csv:
        out << wagon.Number << ',' << wagon.Frames << ',' << wagon.FramesRead << ',' << wagon.FramesAgreeing << ','
            << wagon.Confidence << ',' << CsvField(report.First.File) << ',' << FrameField(report.First) << ','
            << CsvField(report.Last.File) << ',' << FrameField(report.Last) << ','
            << CsvField(CandidatesWord(wagon.Candidates, ';')) << '\n';
        return;
    case TOutputFormat::Json:
        out << WagonJson(report).dump(-1, ' ', false, Lossy) << '\n';
        return;
    }
}

struct TTally {
    std::size_t frames = 0;
    std::size_t failed = 0;  // frames that could not be read
    std::size_t wagons = 0;
    std::size_t numbered = 0;
};

std::string Summary(const TTally& tally, double seconds)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? tally.frames / seconds : 0.0);
    return Counted(tally.wagons, "wagon", "wagons") + " in " + Counted(tally.frames, "frame", "frames") + ": " +
           std::to_string(tally.numbered) + " with a number, " + std::to_string(tally.wagons - tally.numbered) +
           " unread; " + Counted(tally.failed, "frame failure", "frame failures") + ", " + rate + " frames/s";
}

} // namespace

int RunWagons(const TWagonsOptions& options, std::ostream& out, std::ostream& err)
{
    const std::optional<TFrameReading> reading = FrameReadingOrReport(options.Heights, options.Lines, err);
    return reading ? RunWagonsWith(options, *reading, out, err) : ExitFailure;
}

int RunWagonsWith(const TWagonsOptions& options, const TFrameReading& reading, std::ostream& out, std::ostream& err)
{
    const std::optional<std::vector<TRecognizerWorkspace>> bases =
        FrameBasesOrReport(options.Lines, options.BaseFiles, err);
    if (!bases)
        return ExitFailure;
    if (std::count(options.Inputs.begin(), options.Inputs.end(), StandardInputName) > 0) {
        Report(err, "wagons reads frame files, folders and videos, not standard input (-)");
        return ExitFailure;
    }
    SilenceVideoDecoders();

    std::vector<std::string> faults;
    const std::vector<TGroup> groups = GroupInputs(options.Inputs, faults);
    std::vector<cv::VideoCapture> videos(groups.size());
    std::vector<std::size_t> videoFrames(groups.size());
    std::vector<TGroup> usable;
    std::vector<cv::VideoCapture> usableVideos;
    std::vector<std::size_t> usableVideoFrames;
    std::size_t totalFrames = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!groups[g].Video.empty()) {
            const std::string fault = OpenVideoFile(groups[g].Video, videos[g], videoFrames[g]);
            if (!fault.empty()) {
                faults.push_back(groups[g].Video + ": " + fault);
                continue;
            }
        }
        totalFrames += groups[g].Video.empty() ? groups[g].Files.size() : videoFrames[g];
        usable.push_back(groups[g]);
        usableVideos.push_back(std::move(videos[g]));
        usableVideoFrames.push_back(videoFrames[g]);
    }
    for (const std::string& fault : faults)
        Report(err, fault);

    const auto start = std::chrono::steady_clock::now();
    if (options.Format == TOutputFormat::Csv)
        out << WagonsCsvHeader << '\n';
    TTally tally;
    TProgressBar progress(err, totalFrames, options.Progress);
    TWagonAssembler<TFrameName> assembler(options.Gap, [&](const TFusedWagon& wagon, std::vector<TFrameName>& frames) {
        const TWagonReport report{wagon, frames.front(), frames.back()};
        ++tally.wagons;
        tally.numbered += !report.Wagon.Number.empty();
        WriteWagon(out, report, options.Format);
        // Each wagon as soon as it is known, and a reader that went away (a closed
        // pipe, with SIGPIPE ignored) ends the run instead of letting it go on.
        return static_cast<bool>(out.flush());
    });
    bool videoFault = false;
    TFrameFeed feed(usable, usableVideos, usableVideoFrames);
    std::optional<std::size_t> group;
    const bool written = RunOrdered(
        [&] { return feed.Next(); }, WorkerCount(options.Jobs),
        [&](TFrameTask task) { return ReadTask(*bases, reading, std::move(task)); },
        [&](TFrameOutcome outcome) {
            if (group != outcome.Group) {
                group = outcome.Group;
                assembler.StartGroup(usable[outcome.Group].Grouping);
            }
            if (outcome.Kind == TTaskKind::GroupEnd) {
                if (!outcome.Error.empty()) {
                    progress.Finish();
                    Report(err, usable[outcome.Group].Video + ": " + outcome.Error);
                    videoFault = true;
                }
                return assembler.EndGroup();
            }
            ++tally.frames;
            if (!outcome.Error.empty()) {
                ++tally.failed;
                progress.Finish();
                Report(err, outcome.Name.File +
                                (outcome.Name.VideoFrame > 0 ? " frame " + std::to_string(outcome.Name.VideoFrame) : "") +
                                ": " + outcome.Error);
            }
            const bool added = assembler.Add(std::move(outcome.Name), outcome.Read, outcome.Error.empty());
            progress.Show(std::min(tally.frames, totalFrames));
            return added;
        });
    progress.Finish();
    if (!written)
        return ExitFailure;  // the caller tells why the output failed

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(err, Summary(tally, seconds));
    return tally.failed > 0 || !faults.empty() || videoFault ? ExitBadInput : ExitSuccess;
}
