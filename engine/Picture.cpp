/*
 * Builds a picture filled with one value; a negative dimension becomes zero, leaving no pixels.
 */
#include "engine/Picture.h"

#include <algorithm>

TPicture::TPicture(std::int32_t width, std::int32_t height, std::uint32_t fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill)
{
}
