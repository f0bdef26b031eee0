// DecodeFrame on arbitrary bytes: refusing them with TFrameFileError is fine; any other
// exception, a crash, a hang or a sanitizer report is a finding. A frame decoded is a
// whole grey picture within the size limit. So is an input that costs far more work
// than its size and its frame: the decoders' own count of the pixels they went over
// must stay within a few hundred passes over each pixel and byte, decoded or refused.
// What that count does not see (a loop over a header, a chunk inflated in vain) the
// smoke run's short timeout does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reader/FrameFile.h"

namespace {

// A decoder passes over a frame once (PNG, PNM, BMP), or once for each scan and once
// for its output (JPEG); libjpeg also reports each scan's markers as a row of MCUs,
// which doubles a scan's count for a frame one row of MCUs high.
constexpr std::int64_t PassesAllowed = 256;
static_assert(2 * (MaxJpegScans + 1) <= PassesAllowed, "a JPEG of MaxJpegScans scans must be within the budget");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFrameDecodeWork work;
    try {
        const cv::Mat frame = DecodeFrame(std::vector<std::uint8_t>(data, data + size), &work);
        if (frame.type() != CV_8UC1 || frame.rows <= 0 || frame.cols <= 0 ||
            static_cast<std::int64_t>(frame.rows) * frame.cols > MaxFramePixels)
            std::abort();
        volatile std::uint8_t sink = frame.at<std::uint8_t>(0, 0);
        sink = frame.at<std::uint8_t>(frame.rows - 1, frame.cols - 1);
        (void)sink;
    } catch (const TFrameFileError&) {
    }
    const std::int64_t budget = PassesAllowed * (static_cast<std::int64_t>(size) + work.FramePixels);
    if (work.PixelsPassed > budget) {
        std::fprintf(stderr,
                     "ERROR: fuzz_frame: %zu bytes of a frame of %lld pixels cost %lld pixel passes, "
                     "more than the %lld allowed\n",
                     size, static_cast<long long>(work.FramePixels), static_cast<long long>(work.PixelsPassed),
                     static_cast<long long>(budget));
        std::abort();
    }
    return 0;
}
