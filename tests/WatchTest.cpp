#include "service/Watcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "ChildProcess.h"
#include "CommandTest.h"
#include "log/WagonLog.h"
#include "reader/FrameReader.h"
#include "reader/LineNet.h"
#include "reader/LineNetModelName.h"
#include "service/FrameSource.h"

namespace {

const std::string DataDir = RAILNUM_DATA_DIR;
const std::string TestData = RAILNUM_TEST_DATA_DIR;
const std::string Program = RAILNUM_PROGRAM;
const std::string Video = TestData + "/wagons.avi";
// The numbers of the video's three wagons, in order.
const std::vector<std::string> VideoNumbers = {"67859710", "67745323", "22196158"};

const TLineNet& Net()
{
    static const TLineNet net(DataDir + "/" + LineNetModelName);
    return net;
}

TFrameRead ReadWithNet(const cv::Mat& grey)
{
    return ReadFrame(Net(), grey);
}

std::vector<cv::Mat> VideoFrames()
{
    cv::VideoCapture capture(Video, cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    for (cv::Mat frame; capture.read(frame);)
        frames.push_back(frame.clone());
    return frames;
}

std::vector<std::string> NumbersOf(const std::vector<TLoggedWagon>& newestFirst)
{
    std::vector<std::string> numbers;
    for (auto wagon = newestFirst.rbegin(); wagon != newestFirst.rend(); ++wagon)
        numbers.push_back(wagon->Wagon.Number);
    return numbers;
}

// Waits, a tenth of a second at a time for at most a minute, until `done`.
template <class TDone>
bool WaitFor(TDone done)
{
    for (int k = 0; k < 600; ++k) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// What a source reported, kept for a test to look at from its own thread.
struct TReports {
    std::mutex Lock;
    std::vector<std::pair<std::string, std::string>> Said;

    TSourceReport Report()
    {
        return [this](const std::string& kind, const std::string& message) {
            const std::lock_guard<std::mutex> guard(Lock);
            Said.emplace_back(kind, message);
        };
    }
    std::size_t Count(const std::string& kind)
    {
        const std::lock_guard<std::mutex> guard(Lock);
        return static_cast<std::size_t>(
            std::count_if(Said.begin(), Said.end(), [&](const auto& said) { return said.first == kind; }));
    }
};

} // namespace

TEST(Watcher, LogsEachWagonOfAVideoAsWagonsDoesWithItsCropAndFrames)
{
    const TTestFolder folder("watch");
    const auto log = OpenWagonLog(folder.Path("log.db"));
    std::atomic<bool> stop{false};
    TReports reports;
    const auto source = OpenFrameSource(Video, stop, reports.Report());
    std::vector<std::int64_t> ids;
    const TWatchTally tally = WatchSource(*source, Video, *log, ReadWithNet, {},
                                          [&](std::int64_t id, const TNewWagon&) { ids.push_back(id); });
    EXPECT_EQ(tally.Frames, 36u);
    EXPECT_EQ(tally.Wagons, 3u);
    EXPECT_EQ(tally.Numbered, 3u);
    EXPECT_EQ(ids.size(), 3u);
    const std::vector<TLoggedWagon> listed = log->List({});
    EXPECT_EQ(NumbersOf(listed), VideoNumbers);
    for (const TLoggedWagon& entry : listed) {
        const std::optional<TLoggedWagon> wagon = log->Get(entry.Id);
        ASSERT_TRUE(wagon);
        EXPECT_EQ(wagon->Wagon.Source, Video);
        EXPECT_LT(wagon->Wagon.First.Index, wagon->Wagon.Last.Index);
        EXPECT_LE(wagon->Wagon.First.Time, wagon->Wagon.Last.Time);
        EXPECT_EQ(wagon->Wagon.Last.Name, Video + "#" + std::to_string(wagon->Wagon.Last.Index));
        const cv::Mat crop = cv::imdecode(wagon->Wagon.Crop, cv::IMREAD_UNCHANGED);
        EXPECT_FALSE(crop.empty()) << wagon->Wagon.Number << ": the crop is no PNG";
        EXPECT_GT(crop.cols, crop.rows);
    }
}

// A camera writes its frames into a folder one after another. A file is taken once it
// is whole, a damaged one is noted and passed over, and stopping logs the wagon whose
// frames were still coming.
TEST(Watcher, TakesFramesAsTheyAreWrittenIntoAFolderAndLogsTheLastWagonWhenStopped)
{
    const TTestFolder folder("watch");
    const std::string frames = folder.Path("frames");
    std::filesystem::create_directories(frames);
    const auto log = OpenWagonLog(folder.Path("log.db"));
    std::atomic<bool> stop{false};
    TReports reports;
    const auto source = OpenFrameSource(frames, stop, reports.Report());
    std::atomic<std::size_t> logged{0};
    std::thread watcher([&] {
        TWatchOptions options;
        options.Jobs = 2;
        WatchSource(*source, frames, *log, ReadWithNet, options, [&](std::int64_t, const TNewWagon&) { ++logged; });
    });
    const std::vector<cv::Mat> video = VideoFrames();
    ASSERT_EQ(video.size(), 36u);
    for (std::size_t k = 0; k < video.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03zu.png", k);
        std::vector<unsigned char> png;
        cv::imencode(".png", video[k], png);
        std::ofstream out(frames + name, std::ios::binary);
        // Half of a frame, then a pause longer than the folder is looked at in: the
        // watcher must wait for the rest.
        const std::size_t half = k == 5 ? png.size() / 2 : png.size();
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(half));
        out.flush();
        if (half < png.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            out.write(reinterpret_cast<const char*>(png.data() + half), static_cast<std::streamsize>(png.size() - half));
        }
        if (k == 20)
            std::ofstream(frames + "/f020x.png") << "not a frame";
    }
    EXPECT_TRUE(WaitFor([&] { return logged >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the last files taken and read
    stop = true;
    watcher.join();
    EXPECT_EQ(NumbersOf(log->List({})), VideoNumbers);
    const std::vector<TWatchEvent> events = log->Events(100);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const TWatchEvent& e) { return e.Kind == "bad-frame"; }), 1)
        << "the damaged file is noted once";
}

// A stream that cannot be reached is tried again with waits that grow, until stopped;
// one that ends (a server sending a recorded video) is opened again and read again.
TEST(LiveSource, TriesAStreamAgainWithGrowingWaitsAndReadsItAgainWhenItComesBack)
{
    std::atomic<bool> stop{false};
    {
        TReports reports;
        const auto source = OpenFrameSource("http://127.0.0.1:9/none.avi", stop, reports.Report(), {0.05, 0.2});
        TSourceFrame frame;
        std::thread stopper([&] {
            WaitFor([&] { return reports.Count("dropped") >= 3; });
            stop = true;
        });
        EXPECT_EQ(source->Next(frame), TSourceStep::Stopped);
        stopper.join();
        EXPECT_GE(reports.Count("dropped"), 3u);
        EXPECT_EQ(reports.Count("reconnected"), 0u);
    }
    stop = false;
    std::ifstream in(Video, std::ios::binary);
    const std::string video((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    httplib::Server server;
    server.Get("/wagons.avi", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(video, "video/x-msvideo");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    {
        TReports reports;
        const auto source = OpenFrameSource("http://127.0.0.1:" + std::to_string(port) + "/wagons.avi", stop,
                                            reports.Report(), {0.05, 0.2});
        std::set<std::int64_t> indexes;
        TSourceFrame frame;
        while (indexes.size() < 60 && source->Next(frame) == TSourceStep::Frame)
            indexes.insert(frame.Where.Index);
        EXPECT_EQ(indexes.size(), 60u) << "frames go on being numbered across the stream's ends";
        EXPECT_GE(reports.Count("reconnected"), 1u);
        stop = true;
    }
    server.stop();
    serving.join();
}

// A watcher killed at any moment leaves a log that opens whole: every wagon in it has
// all its fields, and a watcher started again adds to it.
TEST(WatchProcess, AWatcherKilledMidWagonLeavesTheLogWhole)
{
    const TTestFolder folder("watch");
    const std::string frames = folder.Path("frames");
    std::filesystem::create_directories(frames);
    const std::string logFile = folder.Path("log.db");
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(Program.c_str(), Program.c_str(), "watch", frames.c_str(), "--db", logFile.c_str(), "--jobs", "2",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::vector<cv::Mat> video = VideoFrames();
    std::size_t written = 0;
    const auto write = [&](std::size_t upTo) {
        for (; written < upTo; ++written) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%03zu.png", written);
            cv::imwrite(frames + name, video[written]);
        }
    };
    write(18);  // the first wagon, and half of the second
    const bool first = WaitFor([&] {
        try {
            return std::filesystem::exists(logFile) && OpenWagonLog(logFile)->List({}).size() == 1;
        } catch (const TWagonLogError&) {
            return false;
        }
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(first) << "the first wagon was never logged";
    {
        const auto log = OpenWagonLog(logFile);
        const std::vector<TLoggedWagon> wagons = log->List({});
        ASSERT_EQ(NumbersOf(wagons), std::vector<std::string>{VideoNumbers[0]});
        const std::optional<TLoggedWagon> whole = log->Get(wagons.front().Id);
        ASSERT_TRUE(whole);
        EXPECT_FALSE(whole->Wagon.Crop.empty());
        EXPECT_FALSE(whole->Wagon.Candidates.empty());
    }
    const TChildResult again = RunChild(Program, {"watch", Video, "--db", logFile});
    EXPECT_EQ(again.ExitStatus, 0) << again.Err;
    EXPECT_EQ(NumbersOf(OpenWagonLog(logFile)->List({})).size(), 1 + VideoNumbers.size()) << again.Out;
}

TEST(WatchProcess, RefusesWhatCannotBeWatchedOrLoggedTo)
{
    const TTestFolder folder("watch");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    } const cases[] = {
        {"a missing video", {"watch", folder.Path("none.avi"), "--db", folder.Path("log.db")}, 2, "cannot open"},
        {"a file that is no video", {"watch", Program, "--db", folder.Path("log.db")}, 2, "nor a video"},
        {"a log that is a folder", {"watch", Video, "--db", folder.Root().string()}, 1, ""},
        {"no log", {"watch", Video}, 1, "--db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TChildResult run = RunChild(Program, c.args);
        EXPECT_EQ(run.ExitStatus, c.status) << run.Err;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    }
}
