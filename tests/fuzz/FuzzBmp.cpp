// DecodeBmp on arbitrary bytes: refusing a file with TPictureError is fine; any other
// exception, a crash or a sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "BmpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const TPicture picture = DecodeBmp(data, size);
        // A decoded picture is whole: touch its corners.
        if (picture.Width() < 0 || picture.Height() < 0)
            std::abort();
        if (picture.Width() > 0 && picture.Height() > 0) {
            volatile std::uint32_t sink = picture.Pixel(0, 0);
            sink = picture.Pixel(picture.Width() - 1, picture.Height() - 1);
            (void)sink;
        }
    } catch (const TPictureError&) {
    }
    return 0;
}
