/*
 * Turns a numpy array into a pixel buffer the library can read without knowing about Python. The
 * element type is checked first, then the shape, then the size limits, and only an array that
 * passes all three may be copied. The result pairs the buffer with the array that owns its memory,
 * either the caller's own or a C-ordered copy.
 */
#include "PixelArray.h"

#include <cstdint>
#include <limits>
#include <string>

#include <railnum/Error.h>

namespace py = pybind11;

namespace {

std::string ShapeText(const py::array& array)
{
    std::string text = "(";
    // The separator also follows axis 0 of a 1-D array, so five elements give "(5, " and, once the
    // last space is dropped, "(5,)", as Python writes a one-element tuple.
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
        text += std::to_string(array.shape(axis)) + (axis + 1 < array.ndim() || axis == 0 ? ", " : "");
    if (array.ndim() == 1)
        text.pop_back();
    return text + ")";
}

// Rows of `channels`-byte pixels side by side, rows a whole row or more apart.
bool RowsOfContiguousPixels(const py::array& array, py::ssize_t channels)
{
    const py::ssize_t row = array.shape(1) * channels;
    // Strides count bytes, which for uint8 equal elements. A 260-pixel-wide crop of a 640-wide RGB
    // frame has rows of 780 bytes at stride 1920 and passes; a zero or negative row stride fails.
    // With at most one row, the row stride is never stepped over, so it is not tested.
    return array.strides(1) == channels && (array.ndim() == 2 || array.strides(2) == 1) &&
           (array.shape(0) <= 1 || array.strides(0) >= row);
}

// The sides checked first, so that their product cannot overflow.
void CheckSize(const py::array& array, const railnum::PixelLimits& limits)
{
    static_assert(railnum::FramePixelLimits.maxSide <= std::numeric_limits<int>::max() &&
                      railnum::StripPixelLimits.maxSide <= std::numeric_limits<int>::max(),
                  "a side within the limits fits the buffer's int");
    const py::ssize_t height = array.shape(0);
    const py::ssize_t width = array.shape(1);
    if (height > limits.maxSide || width > limits.maxSide)
        throw railnum::Error("pixels of shape " + ShapeText(array) + ": more than " + std::to_string(limits.maxSide) +
                             " on a side");
    if (height * width > limits.maxPixels)
        throw railnum::Error("pixels of shape " + ShapeText(array) + ": more than " +
                             std::to_string(limits.maxPixels) + " pixels in all");
}

} // namespace

PixelArray PixelArrayOf(const py::array& array, railnum::PixelFormat colourOrder, const railnum::PixelLimits& limits)
{
    if (!array.dtype().is(py::dtype::of<std::uint8_t>()))
        throw py::type_error("pixels must be a uint8 array, not " + std::string(py::str(array.dtype())) +
                             ": scale them to 0..255 and convert (array.astype(numpy.uint8))");
    const bool grey = array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) == 1);
    const bool colour = array.ndim() == 3 && array.shape(2) == 3;
    if (!grey && !colour)
        throw py::value_error("pixels must be H x W (grey) or H x W x 3 (colour), not of shape " + ShapeText(array) +
                              (array.ndim() == 3 && array.shape(2) == 4 ? ": drop the alpha channel (array[..., :3])"
                                                                         : ""));
    CheckSize(array, limits);
    const py::ssize_t channels = colour ? 3 : 1;
    // The converting constructor, not ensure(), which would drop numpy's MemoryError.
    py::array pixels =
        RowsOfContiguousPixels(array, channels) ? array : py::array_t<std::uint8_t, py::array::c_style>(array);

    railnum::PixelBuffer buffer;
    buffer.data = static_cast<const std::uint8_t*>(pixels.data());
    buffer.height = static_cast<int>(pixels.shape(0));
    buffer.width = static_cast<int>(pixels.shape(1));
    const std::size_t row = static_cast<std::size_t>(pixels.shape(1) * channels);
    // A single row may carry any stride, even a negative one, so its own length is used instead.
    buffer.stride = pixels.shape(0) > 1 ? static_cast<std::size_t>(pixels.strides(0)) : row;
    // The last row counts without padding, since a crop's memory may end there: 190 such rows give
    // 189 * 1920 + 780 = 363,660 bytes. Zero rows are handled apart because the unsigned
    // subtraction would wrap.
    buffer.size = pixels.shape(0) > 0 ? (static_cast<std::size_t>(pixels.shape(0)) - 1) * buffer.stride + row : 0;
    buffer.format = colour ? colourOrder : railnum::PixelFormat::Grey;
    // Moving the array hands over its reference, not its memory, so the data pointer stays valid.
    return {std::move(pixels), buffer};
}
