#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture as the engine reads it: a width, a height and one colour per pixel.
// A colour holds red in the low byte, then green and blue; the top byte is 0.
class TPicture {
public:
    // Colour of every position outside the picture; its red byte reads as 255.
    static constexpr std::uint32_t InvalidColor = 0xFFFFFFFFu;

    TPicture() = default;
    // A negative width or height counts as 0; every pixel starts as `fill`.
    TPicture(std::int32_t width, std::int32_t height, std::uint32_t fill = 0);

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

    // InvalidColor outside 0..Width-1 x 0..Height-1; 64-bit coordinates so that a
    // caller's x0 + i never overflows on its way here.
    std::uint32_t Pixel(std::int64_t x, std::int64_t y) const
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return InvalidColor;
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }

    // Ignored outside the picture.
    void SetPixel(std::int64_t x, std::int64_t y, std::uint32_t color)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return;
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)] = color;
    }

    // Rows top first, each row left to right: Width() * Height() colours.
    const std::uint32_t* Data() const { return pixels_.data(); }
    std::uint32_t* Data() { return pixels_.data(); }

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// The colour of a pixel whose red, green and blue are the given bytes.
constexpr std::uint32_t RgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return std::uint32_t{red} | (std::uint32_t{green} << 8) | (std::uint32_t{blue} << 16);
}
