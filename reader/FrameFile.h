#pragma once

// Camera frames read from their files: PNG, JPEG, PGM/PPM and BMP, told apart by their
// first bytes, not by their names, into 8-bit grey levels.
//
// Colour becomes luminance, 0.299 R + 0.587 G + 0.114 B rounded as OpenCV's cvtColor
// rounds it, so that a frame reads the same from any of the formats; a JPEG gives the
// luminance libjpeg decodes (its Y channel, as cv::imdecode's grey does). Alpha and
// transparency are dropped, gamma and colour profiles are not applied, nor a JPEG's
// EXIF orientation: the pixels as stored. 16-bit samples and PNM samples of any
// maximum are scaled to 0..255 and rounded.
//
// Taken: PNG of every colour type and depth, interlaced or not; baseline, progressive
// and arithmetic-coded JPEG, grey, YCbCr, RGB, CMYK and YCCK (CMYK as Adobe writes it,
// inverted); PGM and PPM, binary (P5, P6) and plain (P2, P3), maximum 1..65535; BMP as
// the platform's loader takes it (BmpFile.h). Refused: a frame over MaxFramePixels, told
// by its header before its pixels are decoded; a file that ends before its pixels do,
// or too short for the pixels its header claims; JPEG data that libjpeg finds corrupt
// (it would paint the rest grey); PNG whose header or image data fail their checksums.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

// A file that cannot be opened or read, or is no frame of a known format, or is larger
// than a frame may be; what() says which, without the file's name.
class TFrameFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most pixels a frame may have (a 64-megapixel picture); larger ones are refused
// before their pixels are decoded.
constexpr std::int64_t MaxFramePixels = std::int64_t{1} << 26;

// The most bytes a frame file may have: a 16-bit PPM of MaxFramePixels takes 384 MiB.
constexpr std::int64_t MaxFrameFileBytes = std::int64_t{1} << 29;

// The frame in a regular file (anything else is refused without waiting), as CV_8UC1.
// A file larger than MaxFrameFileBytes is refused before it is read. Throws
// TFrameFileError.
cv::Mat LoadFrame(const std::string& fileName);

// The frame read from a descriptor of any kind (standard input that is a pipe), as
// CV_8UC1: its first bytes, refused at once unless they start a frame file of a known
// format (so an endless stream of something else costs a few bytes), then the rest up
// to its end, refused past MaxFrameFileBytes. Throws TFrameFileError.
cv::Mat ReadFrameFromDescriptor(int descriptor);

// The frame encoded in these bytes. Throws TFrameFileError.
cv::Mat DecodeFrame(const std::vector<std::uint8_t>& bytes);
