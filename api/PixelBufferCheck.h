#pragma once

// A caller's pixel buffer checked before a byte of it is read.

#include <cstdint>

#include <railnum/PixelBuffer.h>

namespace railnum {

int BytesPerPixel(PixelFormat format);

// Throws Error ("pixel buffer: ...") unless the buffer holds width x height pixels of
// its format within its size and the limits.
void CheckPixelBuffer(const PixelBuffer& buffer, const PixelLimits& limits);

} // namespace railnum
