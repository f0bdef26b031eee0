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
// (it would paint the rest grey) or whose scans do not fit the progression they make;
// a JPEG of more than MaxJpegScans scans; PNG whose header or image data fail their
// checksums.
//
// A file is read no further than its frame reaches, give or take a read of a few
// kilobytes: PNG up to its end chunk and JPEG up to its end of image, read as they are
// decoded; PNM up to its last sample; BMP as far as its headers say its pixels go.
// What follows is ignored, unread.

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

// The most scans a JPEG may have. Each costs a pass over the blocks of the frame, and a
// scan of a hundred bytes can cover 64 megapixels: one repeated 10,000 times takes
// minutes, 64 scans a second or two. A sequential file has a scan for each component
// at most, libjpeg's progressions have 6 to 18.
constexpr int MaxJpegScans = 64;

// The order of a colour frame's channels in memory: OpenCV's (blue first, as a video's
// frames come) or red first (as the files' decoders give them).
enum class TChannelOrder { Bgr, Rgb };

// Pixels of 1, 3 or 4 channels (the fourth, alpha, dropped) as the grey levels a frame
// file of those colours gives (CV_8UC1); grey ones as they are, not copied.
cv::Mat GreyFrame(const cv::Mat& pixels, TChannelOrder order);

// The frame in a regular file (anything else is refused without waiting), as CV_8UC1.
// A file larger than MaxFrameFileBytes is refused before it is read. Throws
// TFrameFileError.
cv::Mat LoadFrame(const std::string& fileName);

// The frame read from a descriptor of any kind (standard input that is a pipe), as
// CV_8UC1: its first bytes, refused at once unless they start a frame file of a known
// format (so an endless stream of something else costs a few bytes), then as far as
// the frame reaches, refused past MaxFrameFileBytes. A bitmap from a descriptor that
// cannot seek (a pipe) is read to the end of the stream, as the loader cannot be handed
// the bytes read to tell its format. Throws TFrameFileError.
cv::Mat ReadFrameFromDescriptor(int descriptor);

// What decoding a frame cost, in the unit its cost grows with: the pixels the decoder
// went over, summed over its passes, as libjpeg's and libpng's progress reports count
// them (a pass for each scan of a progressive JPEG and one for its output; every row of
// every interlace pass of a PNG, as if whole), and one pass for the PNM and BMP decoders.
// For those who watch that no input costs far more than its size and its frame.
struct TFrameDecodeWork {
    std::int64_t FramePixels = 0;   // as the header gives them; 0 when refused before
    std::int64_t PixelsPassed = 0;  // about FramePixels times the passes
};

// The frame encoded in these bytes. `work`, when given, gets what decoding them cost,
// whether they are decoded or refused. Throws TFrameFileError.
cv::Mat DecodeFrame(const std::vector<std::uint8_t>& bytes, TFrameDecodeWork* work = nullptr);
