// The learned line reader on one core: one line (a crop of 200 x 40, as track-side
// cameras' number crops are), a batch of the cuts a frame's lines give, and whole
// frames of the shipped kind read with the network and with the templates.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "reader/LineNet.h"
#include "reader/LineNetModelName.h"

namespace {

const std::string Model = std::string(RAILNUM_DATA_DIR) + "/" + LineNetModelName;

// A frame of the test set, for lines and frames alike.
cv::Mat TestFrame()
{
    return LoadFrame(std::string(RAILNUM_TEST_DATA_DIR) + "/frames/w0001_f01.jpg");
}

void BM_ReadOneLine(benchmark::State& state)
{
    cv::setNumThreads(1);
    const TLineNet net(Model);
    cv::Mat line;
    cv::resize(TestFrame()(cv::Rect(0, 0, 200, 40)), line, cv::Size(200, 40));
    const std::vector<cv::Rect> regions{cv::Rect(0, 0, 200, 40)};
    for (auto _ : state)
        benchmark::DoNotOptimize(net.Read(line, regions));
}
BENCHMARK(BM_ReadOneLine)->Unit(benchmark::kMillisecond);

void BM_ReadBatchOfLines(benchmark::State& state)
{
    cv::setNumThreads(1);
    const TLineNet net(Model);
    const cv::Mat frame = TestFrame();
    const std::vector<cv::Rect> regions(static_cast<std::size_t>(state.range(0)), cv::Rect(10, 10, 200, 40));
    for (auto _ : state)
        benchmark::DoNotOptimize(net.Read(frame, regions));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadBatchOfLines)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ReadFrame(benchmark::State& state)
{
    cv::setNumThreads(1);
    const TLineNet net(Model);
    cv::Mat frame;
    const cv::Size size = state.range(0) == 0 ? cv::Size(320, 240) : cv::Size(1920, 1080);
    cv::resize(TestFrame(), frame, size, 0, 0, cv::INTER_AREA);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadFrame(net, frame));
}
BENCHMARK(BM_ReadFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
