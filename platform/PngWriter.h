#pragma once

// PNG files written from a picture: 8-bit RGB, not interlaced, the image data held in
// deflate "stored" blocks. Nothing is compressed, so the writer stays small and every
// PNG reader takes its files.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Picture.h"

// CRC-32 as PNG and zlib use it (polynomial 0xEDB88320, reflected). `crc` is the value
// of the bytes before these, for a checksum computed in pieces; 0 to start.
std::uint32_t Crc32(const unsigned char* bytes, std::size_t size, std::uint32_t crc = 0);

// Adler-32, the checksum that ends a zlib stream.
std::uint32_t Adler32(const unsigned char* bytes, std::size_t size);

// The whole file as bytes; only the red, green and blue bytes of each colour are kept.
// Throws std::invalid_argument for a picture without pixels, which PNG cannot hold.
std::string EncodePng(const TPicture& picture);
