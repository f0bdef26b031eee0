#pragma once

// A numpy array as the library's pixel buffer: uint8, H x W (grey), H x W x 1 (grey) or
// H x W x 3 (colour in the order the caller names). Rows of contiguous pixels are read
// in place at any row stride; any other layout (Fortran order, a column step, negative
// or broadcast strides) is copied into C order first. Any other dtype raises TypeError,
// any other shape ValueError; an empty array is refused by the library (railnum.Error),
// and so is one too large for the call (the library's PixelLimits), on its shape before
// anything is copied: a broadcast array of a huge shape costs nothing.

#include <pybind11/numpy.h>

#include <railnum/PixelBuffer.h>

struct PixelArray {
    pybind11::array Pixels;  // kept alive while Buffer points into it
    railnum::PixelBuffer Buffer;
};

// Call with the GIL held; the buffer may then be read without it. railnum.Error for a
// shape beyond the limits.
PixelArray PixelArrayOf(const pybind11::array& array, railnum::PixelFormat colourOrder,
                        const railnum::PixelLimits& limits);
