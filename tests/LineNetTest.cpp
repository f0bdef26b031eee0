#include "reader/LineNet.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CommandTest.h"

namespace {

namespace fs = std::filesystem;

// A model as train.py makes it, after a few steps of training (the linenet_training_smoke
// test), and models whose readings are known (tests/linenet/make_test_models.py):
// bars.onnx reads each bright bar across a line as a 0, narrow.onnx gives too few columns.
const std::string SmokeModel = RAILNUM_SMOKE_MODEL;
const std::string BarModel = std::string(RAILNUM_TEST_MODELS) + "/bars.onnx";
const std::string NarrowModel = std::string(RAILNUM_TEST_MODELS) + "/narrow.onnx";

std::string Refusal(const std::string& modelFile)
{
    try {
        const TLineNet net(modelFile);
    } catch (const TLineNetError& error) {
        return error.what();
    }
    return "";
}

TEST(LineNetLoading, TheThresholdFileIsTheModelsNameEndingInThreshold)
{
    const std::pair<const char*, const char*> cases[] = {
        {"data/linenet.onnx", "data/linenet.threshold"},
        {"model", "model.threshold"},
        {"a.onnx.onnx", "a.onnx.threshold"},
        {"models.onnx/line", "models.onnx/line.threshold"},
        {".onnx", ".threshold"},
    };
    for (const auto& [model, threshold] : cases)
        EXPECT_EQ(LineNetThresholdFile(model), threshold) << model;
}

TEST(LineNetLoading, RefusesAModelOrThresholdItCannotUseNamingTheFile)
{
    TTestFolder folder("railnum-linenet");
    const std::string trained = ReadFile(SmokeModel);
    ASSERT_FALSE(trained.empty()) << SmokeModel;
    enum TModel { Trained, Missing, Folder, Fifo, Text, Empty, FirstHalf, Narrow };
    struct Case {
        const char* name;
        TModel model;
        std::optional<std::string> threshold;  // the threshold file's bytes; none: no file
        bool thresholdNamed;                   // the refusal names the threshold file, else the model
        std::string fault;                     // what follows the file's name
    } const cases[] = {
        {"a model that is missing", Missing, "0.5\n", false, "No such file or directory"},
        {"a model that is a folder", Folder, "0.5\n", false, "Is a directory"},
        {"a model that is a FIFO", Fifo, "0.5\n", false, "not a regular file"},
        {"a model of text", Text, "0.5\n", false, "OpenCV cannot run it ("},
        {"an empty model", Empty, "0.5\n", false, "OpenCV cannot run it ("},
        {"the first half of a model", FirstHalf, "0.5\n", false, "OpenCV cannot run it ("},
        {"a model giving too few columns", Narrow, "0.5\n", false, "its output is not the 40 columns of a line"},
        {"no threshold file", Trained, std::nullopt, true, "No such file or directory"},
        {"a word", Trained, "high\n", true, "not a number from 0 to 1"},
        {"an empty threshold file", Trained, "", true, "not a number from 0 to 1"},
        {"above 1", Trained, "1.5\n", true, "not a number from 0 to 1"},
        {"below 0", Trained, "-0.1\n", true, "not a number from 0 to 1"},
        {"not a number", Trained, "nan\n", true, "not a number from 0 to 1"},
        {"a number and words", Trained, "0.5 of them\n", true, "not a number from 0 to 1"},
        {"two numbers", Trained, "0.5\n0.6\n", true, "not a number from 0 to 1"},
        {"a number and spaces longer than any threshold", Trained, "0.5" + std::string(70, ' '), true,
         "longer than 64 bytes"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder.Path(std::to_string(++k)));
        const std::string model = folder.Path(std::to_string(k) + "/line.onnx");
        switch (c.model) {
        case Trained: folder.WriteBytes(std::to_string(k) + "/line.onnx", trained); break;
        case Missing: break;
        case Folder: fs::create_directories(model); break;
        case Fifo: ASSERT_EQ(::mkfifo(model.c_str(), 0600), 0); break;
        case Text: folder.WriteBytes(std::to_string(k) + "/line.onnx", "a line model, honestly\n"); break;
        case Empty: folder.WriteBytes(std::to_string(k) + "/line.onnx", ""); break;
        case FirstHalf: folder.WriteBytes(std::to_string(k) + "/line.onnx", trained.substr(0, trained.size() / 2)); break;
        case Narrow: folder.WriteBytes(std::to_string(k) + "/line.onnx", ReadFile(NarrowModel)); break;
        }
        if (c.threshold)
            folder.WriteBytes(std::to_string(k) + "/line.threshold", *c.threshold);
        const std::string expected = c.thresholdNamed
                                         ? "line model threshold " + LineNetThresholdFile(model) + ": " + c.fault
                                         : "line model " + model + ": " + c.fault;
        const std::string refusal = Refusal(model);
        EXPECT_EQ(refusal.rfind(expected, 0), 0u) << refusal;
    }
}

TEST(LineNetLoading, TakesTheThresholdFromItsFile)
{
    TTestFolder folder("railnum-linenet");
    const std::string model = folder.WriteBytes("line.onnx", ReadFile(SmokeModel));
    const std::pair<const char*, double> cases[] = {
        {"0.5\n", 0.5}, {"0", 0}, {"1\n", 1}, {"  0.25 \n\n", 0.25}, {"1e-1", 0.1}, {"0.999999\n", 0.999999},
    };
    for (const auto& [text, threshold] : cases) {
        folder.WriteBytes("line.threshold", text);
        EXPECT_DOUBLE_EQ(TLineNet(model).Threshold(), threshold) << text;
    }
}

// ---- reading ------------------------------------------------------------------------------

constexpr std::uint8_t Dark = 40;
constexpr std::uint8_t Bright = 200;
constexpr const char* Zeros = "00000000";  // what the bar model reads eight bars as; its check digit holds

// A line of `bars` bright bars the bar model reads each as a 0, drawn at `line`: each bar
// two of the network's columns wide, three apart.
void DrawBars(cv::Mat& frame, cv::Rect line, int bars)
{
    const double scale = line.width / static_cast<double>(LineNetWidth);
    for (int k = 0; k < bars; ++k)
        cv::rectangle(frame, cv::Rect(line.x + cv::saturate_cast<int>(scale * (4 + 20 * k)), line.y,
                                      cv::saturate_cast<int>(scale * 8), line.height),
                      cv::Scalar(Bright), cv::FILLED);
}

// The frame the reading tests read: a dark side with lines of bars, some of eight (a
// number), one of seven, one of three, one twice as large, one running off the frame, and
// noise, so that the lines read as numbers of many confidences and as none.
struct TBarFrame {
    cv::Mat Grey{220, 560, CV_8UC1, cv::Scalar(Dark)};
    cv::Rect Number{10, 10, 160, 32};
    cv::Rect Seven{10, 60, 160, 32};
    cv::Rect Three{10, 120, 160, 32};
    cv::Rect Large{200, 10, 320, 64};
    cv::Rect OffTheFrame{420, 120, 160, 32};

    TBarFrame()
    {
        DrawBars(Grey, Number, 8);
        DrawBars(Grey, Seven, 7);
        DrawBars(Grey, Three, 3);
        DrawBars(Grey, Large, 8);
        DrawBars(Grey, OffTheFrame, 8);
        cv::Mat noise(Grey.size(), CV_8UC1);
        cv::RNG random(7);
        random.fill(noise, cv::RNG::NORMAL, 0, 6);
        Grey += noise;
    }

    // Every line, and crops around them a little off, and others of no line.
    std::vector<cv::Rect> Regions() const
    {
        std::vector<cv::Rect> regions;
        for (const cv::Rect& line : {Number, Seven, Three, Large, OffTheFrame})
            for (const cv::Point shift : {cv::Point(0, 0), cv::Point(-7, -3), cv::Point(9, 4)})
                regions.push_back(line + shift);
        regions.push_back({0, 0, Grey.cols, Grey.rows});
        regions.push_back({300, 150, 100, 40});
        return regions;
    }
};

std::string Shown(const std::vector<TCtcNumber>& reads)
{
    std::string shown;
    for (const TCtcNumber& read : reads)
        shown += (read.Text.empty() ? "-" : read.Text) + " " + std::to_string(read.Confidence) + "\n";
    return shown;
}

void ExpectSameReads(const std::vector<TCtcNumber>& reads, const std::vector<TCtcNumber>& expected)
{
    ASSERT_EQ(reads.size(), expected.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].Text, expected[i].Text) << "region " << i;
        EXPECT_NEAR(reads[i].Confidence, expected[i].Confidence, 1e-6) << "region " << i;
    }
}

TEST(LineNetReading, ReadsTheBarsOfTheFrame)
{
    const TLineNet net(BarModel);
    const TBarFrame frame;
    const std::vector<TCtcNumber> reads = net.Read(frame.Grey, {frame.Number, frame.Large, frame.Seven});
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].Text, Zeros);
    EXPECT_GT(reads[0].Confidence, 0.99);
    EXPECT_EQ(reads[1].Text, Zeros) << "a line is scaled to the network's input";
    EXPECT_GT(reads[1].Confidence, 0.99);
    EXPECT_LT(reads[2].Confidence, net.Threshold()) << "seven digits are no number";
}

TEST(LineNetReading, ARegionOutsideTheFrameOrEmptyReadsAsNoNumberAmongTheOthers)
{
    const TLineNet net(BarModel);
    const TBarFrame frame;
    const int width = frame.Grey.cols;
    const int height = frame.Grey.rows;
    const std::vector<cv::Rect> regions = {
        frame.Number,  {-300, 10, 200, 32}, {0, height, 160, 32}, {width, 0, 10, 10},
        {10, 10, 0, 32}, {10, 10, 160, -5},  frame.Large,
    };
    const std::vector<TCtcNumber> reads = net.Read(frame.Grey, regions);
    ASSERT_EQ(reads.size(), regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const bool line = i == 0 || i + 1 == regions.size();
        EXPECT_EQ(reads[i].Text, line ? Zeros : "") << "region " << i;
        EXPECT_EQ(reads[i].Confidence == 0, !line) << "region " << i;
    }

    EXPECT_TRUE(net.Read(frame.Grey, {}).empty());
    ExpectSameReads(net.Read(cv::Mat(), {frame.Number, frame.Large}), {{}, {}});
    // A region partly outside is read as its part inside.
    const cv::Rect across(frame.OffTheFrame.x, frame.OffTheFrame.y, 400, 32);
    ExpectSameReads(net.Read(frame.Grey, {across}), net.Read(frame.Grey, {across & cv::Rect(0, 0, width, height)}));
}

// A batch of lines goes through the network at once: each line must come out as it
// would alone, whatever its place in the batch; with the bar model, whose readings differ
// from line to line, and with one train.py made, which has the layers of a line reader.
TEST(LineNetReading, ManyRegionsAtOnceReadAsEachAlone)
{
    const TBarFrame frame;
    const std::vector<cv::Rect> regions = frame.Regions();
    for (const std::string& model : {BarModel, SmokeModel}) {
        SCOPED_TRACE(model);
        const TLineNet net(model);
        std::vector<TCtcNumber> alone;
        for (const cv::Rect& region : regions) {
            const std::vector<TCtcNumber> read = net.Read(frame.Grey, {region});
            ASSERT_EQ(read.size(), 1u);
            alone.push_back(read.front());
        }
        ExpectSameReads(net.Read(frame.Grey, regions), alone);
        std::vector<cv::Rect> reversed(regions.rbegin(), regions.rend());
        std::vector<TCtcNumber> reversedAlone(alone.rbegin(), alone.rend());
        ExpectSameReads(net.Read(frame.Grey, reversed), reversedAlone);
        if (model == BarModel) {  // the comparison covers numbers, surer and less sure, and lines of none
            int numbers = 0;
            int unsure = 0;
            int none = 0;
            for (const TCtcNumber& read : alone) {
                numbers += read.Confidence >= net.Threshold();
                unsure += !read.Text.empty() && read.Confidence < net.Threshold();
                none += read.Text.empty();
            }
            EXPECT_TRUE(numbers > 0 && unsure > 0 && none > 0) << Shown(alone);
        }
    }
}

TEST(LineNetReading, ThreadsReadingAtOnceReadAsOne)
{
    const TLineNet net(BarModel);
    const TBarFrame frame;
    const std::vector<cv::Rect> regions = frame.Regions();
    const std::vector<TCtcNumber> alone = net.Read(frame.Grey, regions);
    constexpr int Threads = 6;
    constexpr int Rounds = 4;
    std::vector<std::vector<std::vector<TCtcNumber>>> byThread(Threads);
    std::vector<std::thread> threads;
    for (auto& reads : byThread)
        threads.emplace_back([&] {
            for (int round = 0; round < Rounds; ++round)
                reads.push_back(net.Read(frame.Grey, regions));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& reads : byThread) {
        ASSERT_EQ(reads.size(), static_cast<std::size_t>(Rounds));
        for (const std::vector<TCtcNumber>& read : reads)
            ExpectSameReads(read, alone);
    }
}

} // namespace
