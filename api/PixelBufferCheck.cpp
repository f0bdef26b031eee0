/*
 * Checks the description of a caller's buffer by arithmetic alone, without reading a pixel. The
 * order of the tests matters: the later ones rely on the sizes already being positive and within
 * the limits. The first fault found throws, with a message that states it.
 */
#include "PixelBufferCheck.h"

#include <limits>
#include <string>

#include <railnum/Error.h>

namespace railnum {

namespace {

[[noreturn]] void Refuse(const std::string& fault)
{
    throw Error("pixel buffer: " + fault);
}

} // namespace

int BytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Grey: return 1;
    case PixelFormat::Rgb:
    case PixelFormat::Bgr: return 3;
    }
    // Reached by a value cast from outside the enum; Refuse does not return, so no path leaves
    // without a result.
    Refuse("a pixel format that is neither Grey, Rgb nor Bgr");
}

void CheckPixelBuffer(const PixelBuffer& buffer, const PixelLimits& limits)
{
    const int channels = BytesPerPixel(buffer.format);
    if (buffer.data == nullptr)
        Refuse("no pixels (data is null)");
    const std::string size = std::to_string(buffer.width) + " x " + std::to_string(buffer.height);
    if (buffer.width < 1 || buffer.height < 1)
        Refuse(size + " pixels: a picture needs at least one row and one column");
    // Widened before multiplying: 65,536 x 65,536 is 2^32, more than a 32-bit int holds.
    const std::int64_t pixels = std::int64_t{buffer.width} * buffer.height;
    if (buffer.width > limits.maxSide || buffer.height > limits.maxSide || pixels > limits.maxPixels)
        Refuse(size + " pixels: more than " + std::to_string(limits.maxSide) + " on a side or " +
               std::to_string(limits.maxPixels) + " in all");
    const std::size_t row = static_cast<std::size_t>(buffer.width) * static_cast<std::size_t>(channels);
    if (buffer.stride < row)
        Refuse("a stride of " + std::to_string(buffer.stride) + " bytes is less than a row of " +
               std::to_string(buffer.width) + " pixels of " + std::to_string(channels) + " bytes (" +
               std::to_string(row) + ")");
    const std::size_t rowsBefore = static_cast<std::size_t>(buffer.height) - 1;
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    // Divides instead of multiplying, so that the test itself cannot overflow; a single row skips
    // it, since the divisor would be 0.
    if (rowsBefore > 0 && buffer.stride > (most - row) / rowsBefore)
        Refuse(std::to_string(buffer.height) + " rows of a stride of " + std::to_string(buffer.stride) +
               " bytes reach past the end of memory");
    // The last row counts its pixels but no padding: 10 x 3 Rgb pixels at a stride of 32 need 2 *
    // 32 + 30 = 94 bytes, not 96.
    const std::size_t needed = rowsBefore * buffer.stride + row;
    if (buffer.size < needed)
        Refuse(std::to_string(buffer.size) + " bytes, less than the " + std::to_string(needed) + " that " + size +
               " pixels of " + std::to_string(channels) + " bytes at a stride of " + std::to_string(buffer.stride) +
               " take");
}

} // namespace railnum
