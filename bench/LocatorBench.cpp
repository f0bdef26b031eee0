// The locator on one core: a frame of the test set at the sizes cameras and phones
// give, searched for every digit height it may show (the default) and for a track-side
// camera's only.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "reader/FrameFile.h"
#include "reader/NumberLocator.h"

namespace {

const cv::Size Sizes[] = {{320, 240}, {1920, 1080}, {3840, 2160}};

cv::Mat TestFrame(cv::Size size)
{
    cv::Mat frame;
    cv::resize(LoadFrame(std::string(RAILNUM_TEST_DATA_DIR) + "/frames/w0001_f01.jpg"), frame, size, 0, 0,
               cv::INTER_AREA);
    return frame;
}

void BM_FindNumberLines(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat frame = TestFrame(Sizes[state.range(0)]);
    TLineSearch search;
    if (state.range(1) != 0) {
        search.MinDigitHeight = CameraMinDigitHeight;
        search.MaxDigitHeight = CameraMaxDigitHeight;
    }
    state.SetLabel(std::to_string(frame.cols) + "x" + std::to_string(frame.rows) +
                   (state.range(1) != 0 ? ", camera's heights" : ", every height"));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindNumberLines(frame, search));
}
BENCHMARK(BM_FindNumberLines)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
