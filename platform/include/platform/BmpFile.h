#pragma once

// Windows bitmap files read into the engine's picture.
//
// Taken: the OS/2 1.x core header (12 bytes), BITMAPINFOHEADER (40) and its V2 (52),
// V3 (56), V4 (108) and V5 (124) forms, the OS/2 2.x header (64, or cut short at a field
// boundary from 16 on); 1, 4 and 8 bits through a palette, uncompressed, RLE8 or RLE4
// (rows bottom first only); 16 and 32 bits with or without bit fields (alpha bit fields
// too), 24 bits; rows bottom first or top first. Refused: JPEG and PNG contents, OS/2
// Huffman and RLE24, more than 32,768 pixels on a side or 2^26 in all.
//
// Colours: alpha is dropped. A palette index past the file's palette, and a pixel that
// run-length data leaves unwritten, read as the first palette colour (as in ImageMagick).
// A bit-field channel of up to 8 bits repeats its bits downwards (5 bits: 0 -> 0,
// 31 -> 255); a wider one keeps its top 8; an empty mask reads 0.

#include <cstdint>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Picture.h"

// A picture that could not be loaded; what() is the text the user sees.
class TPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Caps that a header must pass before anything is allocated for its picture.
inline constexpr std::int64_t MaxBmpSide = 32768;
inline constexpr std::int64_t MaxBmpPixels = std::int64_t{1} << 26;

// The loader's messages.
inline constexpr const char* BitmapNotValidMessage = "Bitmap image is not valid";
inline constexpr const char* StreamReadErrorMessage = "Stream read error";
std::string CannotOpenFileMessage(const std::string& fileName);  // "Cannot open file <name>"

// Reads a regular file as ReadBmpFromDescriptor reads its descriptor. Throws
// TPictureError: "Cannot open file <fileName>" when it cannot be opened or read or is
// no regular file (a folder, a FIFO, a device), otherwise as DecodeBmp.
TPicture LoadBmpFile(const std::string& fileName);

// Reads a bitmap from a descriptor of any kind, such as standard input that is a pipe
// or a terminal, and decodes it as DecodeBmp decodes the bytes read. It reads no
// further than the headers call for: two bytes, refused as not valid unless they are
// "BM"; then the headers, masks and palette (the first 1,162 bytes at most); then the
// pixel data up to where it can end. An uncompressed picture ends with its last row;
// run-length data takes at most 4 bytes for each pixel of height + 1 padded rows and 4
// for each row, which only data with a move by nothing exceeds (it is refused as cut
// short). The file's own size fields are not used, and bytes between the palette and
// the pixel data are passed over, not kept. The descriptor stays open, after the bytes
// read. Throws TPictureError: "Cannot open file <nameForMessages>" when a read fails,
// otherwise as DecodeBmp. A caller that has read the file's first bytes already (to
// tell its format) hands them over as `alreadyRead`.
TPicture ReadBmpFromDescriptor(int descriptor, const std::string& nameForMessages,
                               std::vector<unsigned char> alreadyRead = {});

// Decodes a bitmap held in memory. Throws TPictureError with BitmapNotValidMessage
// for a file that is not a bitmap this loader takes, StreamReadErrorMessage for one
// that ends before its pixel data does (run-length data before its end-of-bitmap mark).
// Never returns a partly decoded picture.
TPicture DecodeBmp(const unsigned char* bytes, std::size_t size);
