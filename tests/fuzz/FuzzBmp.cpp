// DecodeBmp on arbitrary bytes: refusing a file with TPictureError is fine; any other
// exception, a crash or a sanitizer report is a finding. The same bytes are then read
// from a file by ReadBmpFromDescriptor, which stops where the headers say the picture
// ends: it must make of them what DecodeBmp makes of the bytes it read.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/BmpFile.h"

namespace {

struct TResult {
    TPicture Picture;
    std::string Refusal;  // empty when it loaded
};

TResult Run(const std::function<TPicture()>& load)
{
    TResult result;
    try {
        result.Picture = load();
        // A decoded picture is whole: touch its corners.
        const TPicture& picture = result.Picture;
        if (picture.Width() < 0 || picture.Height() < 0)
            std::abort();
        if (picture.Width() > 0 && picture.Height() > 0) {
            volatile std::uint32_t sink = picture.Pixel(0, 0);
            sink = picture.Pixel(picture.Width() - 1, picture.Height() - 1);
            (void)sink;
        }
    } catch (const TPictureError& error) {
        result.Refusal = error.what();
    }
    return result;
}

bool Same(const TResult& a, const TResult& b)
{
    const TPicture& p = a.Picture;
    const TPicture& q = b.Picture;
    if (a.Refusal != b.Refusal || p.Width() != q.Width() || p.Height() != q.Height())
        return false;
    const std::size_t pixels = static_cast<std::size_t>(p.Width()) * static_cast<std::size_t>(p.Height());
    return pixels == 0 || std::equal(p.Data(), p.Data() + pixels, q.Data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TResult decoded = Run([&] { return DecodeBmp(data, size); });

    static const int file = ::memfd_create("fuzz-bmp", MFD_CLOEXEC);
    if (file < 0 || ::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size) ||
        ::lseek(file, 0, SEEK_SET) != 0)
        std::abort();
    const TResult read = Run([&] { return ReadBmpFromDescriptor(file, "fuzz"); });
    // Past the end when it passed over bytes that are not there.
    const auto position = static_cast<std::size_t>(::lseek(file, 0, SEEK_CUR));
    const std::size_t consumed = std::min(position, size);
    // Most inputs are read whole; only a shorter read needs decoding again.
    if (!Same(read, consumed == size ? decoded : Run([&] { return DecodeBmp(data, consumed); })))
        std::abort();
    return 0;
}
