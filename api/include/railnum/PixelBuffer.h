#pragma once

// Pixels in the caller's memory, read in place: rows top first, each row left to
// right, every pixel of 1 (grey) or 3 (colour) bytes.

#include <cstddef>
#include <cstdint>

namespace railnum {

// The bytes of one pixel in memory order.
enum class PixelFormat {
    Grey,  // one byte
    Rgb,   // red, green, blue
    Bgr,   // blue, green, red (OpenCV's order)
};

// A buffer whose fields are left unset is refused as holding no pixels. Refused with
// Error as well: a width or height under 1, a stride shorter than a row, and a size
// that ends before the last row does.
struct PixelBuffer {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;    // bytes from data on that may be read
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes from the start of a row to the start of the next
    PixelFormat format = PixelFormat::Grey;
};

// The largest pictures the calls read from memory, as their file loaders take them.
struct PixelLimits {
    std::int64_t maxSide;
    std::int64_t maxPixels;
};
// ReadFrame: 2^26 pixels in all, of any shape.
inline constexpr PixelLimits FramePixelLimits{std::int64_t{1} << 26, std::int64_t{1} << 26};
// Recognize: 32,768 pixels on a side and 2^26 in all.
inline constexpr PixelLimits StripPixelLimits{32768, std::int64_t{1} << 26};

} // namespace railnum
