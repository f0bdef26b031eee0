// DecodeFrame on arbitrary bytes: refusing them with TFrameFileError is fine; any other
// exception, a crash, a hang or a sanitizer report is a finding. A frame decoded is a
// whole grey picture within the size limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FrameFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const cv::Mat frame = DecodeFrame(std::vector<std::uint8_t>(data, data + size));
        if (frame.type() != CV_8UC1 || frame.rows <= 0 || frame.cols <= 0 ||
            static_cast<std::int64_t>(frame.rows) * frame.cols > MaxFramePixels)
            std::abort();
        volatile std::uint8_t sink = frame.at<std::uint8_t>(0, 0);
        sink = frame.at<std::uint8_t>(frame.rows - 1, frame.cols - 1);
        (void)sink;
    } catch (const TFrameFileError&) {
    }
    return 0;
}
