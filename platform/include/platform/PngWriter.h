#pragma once

// PNG files written from a picture: 8-bit RGB, not interlaced, rows unfiltered, the
// image data compressed by zlib at its best level. The pictures the project draws are
// flat areas and repeated rows, which deflate takes well without PNG's row filters.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Picture.h"

// CRC-32 as PNG and zlib use it (polynomial 0xEDB88320, reflected). `crc` is the value
// of the bytes before these, for a checksum computed in pieces; 0 to start.
std::uint32_t Crc32(const unsigned char* bytes, std::size_t size, std::uint32_t crc = 0);

// The whole file as bytes; only the red, green and blue bytes of each colour are kept.
// Throws std::invalid_argument for a picture without pixels, which PNG cannot hold, and
// std::runtime_error when zlib cannot compress (out of memory).
std::string EncodePng(const TPicture& picture);
