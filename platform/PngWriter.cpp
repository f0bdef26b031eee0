/*
 * Builds a PNG file in memory. EncodePng lays the picture out as scan lines, has zlib compress
 * them into one stream, and cuts that stream into IDAT chunks between IHDR and IEND. The chunk
 * borders mean nothing to the stream, which a reader joins up again before inflating.
 */
#include "platform/PngWriter.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace {

constexpr std::size_t MaxIdatChunk = 1 << 20;  // any size up to 2^31 - 1 would do

void PutBigEndian32(std::string& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

const unsigned char* Unsigned(const std::string& bytes, std::size_t offset = 0)
{
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

// Length, type, data, and the CRC of type and data.
void AppendChunk(std::string& file, const char (&type)[5], const std::string& data, std::size_t offset,
                 std::size_t size)
{
    // The length counts the data alone, without the type or the CRC.
    PutBigEndian32(file, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = file.size();
    file.append(type, 4);
    file.append(data, offset, size);
    // The CRC is taken over bytes already in `file`, so type and data must be appended first; the
    // pointer is fetched only now because an append may move the buffer.
    PutBigEndian32(file, Crc32(Unsigned(file, typeAt), 4 + size));
}

// Each row starts with filter type 0 (none), then red, green, blue of every pixel.
std::string ScanLines(const TPicture& picture)
{
    const auto width = static_cast<std::size_t>(picture.Width());
    const auto height = static_cast<std::size_t>(picture.Height());
    std::string raw;
    raw.reserve((1 + 3 * width) * height);
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t color = picture.Data()[y * width + x];
            raw.push_back(static_cast<char>(color & 0xFFu));
            raw.push_back(static_cast<char>((color >> 8) & 0xFFu));
            raw.push_back(static_cast<char>((color >> 16) & 0xFFu));
        }
    }
    return raw;
}

// A zlib stream (header, deflate data, Adler-32) of the scan lines.
std::string Compressed(const std::string& raw)
{
    // The worst-case size goes in as the room available; compress2 replaces it with the length
    // used, to which the stream is then cut.
    uLongf size = compressBound(raw.size());
    std::string stream(size, '\0');
    const int status = compress2(reinterpret_cast<Bytef*>(stream.data()), &size, Unsigned(raw), raw.size(),
                                 Z_BEST_COMPRESSION);
    if (status != Z_OK)
        throw std::runtime_error(std::string("zlib cannot compress the image data: ") + zError(status));
    stream.resize(size);
    return stream;
}

} // namespace

std::uint32_t Crc32(const unsigned char* bytes, std::size_t size, std::uint32_t crc)
{
    // crc32_z takes a size_t length, where crc32 takes a narrower uInt.
    return static_cast<std::uint32_t>(crc32_z(crc, bytes, size));
}

std::string EncodePng(const TPicture& picture)
{
    // Checked before the casts to unsigned types, which would turn a negative side into a huge
    // one.
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw std::invalid_argument("a PNG file needs a picture of at least one pixel");

    std::string header;
    PutBigEndian32(header, static_cast<std::uint32_t>(picture.Width()));
    PutBigEndian32(header, static_cast<std::uint32_t>(picture.Height()));
    header += '\x08';  // bits per sample
    header += '\x02';  // colour type: RGB
    // Appended as a char: a string literal holding only a zero byte would add nothing.
    header += '\x00';  // compression: deflate
    header += '\x00';  // filter method 0
    header += '\x00';  // not interlaced

    const std::string data = Compressed(ScanLines(picture));

    std::string file = "\x89PNG\r\n\x1a\n";
    // Each chunk costs 12 bytes besides its data. The 64 covers the signature (8), IHDR (25), IEND
    // (12) and a last, partly filled IDAT (12), 57 in all.
    file.reserve(data.size() + data.size() / MaxIdatChunk * 12 + 64);
    AppendChunk(file, "IHDR", header, 0, header.size());
    for (std::size_t offset = 0; offset < data.size(); offset += MaxIdatChunk)
        AppendChunk(file, "IDAT", data, offset, std::min(MaxIdatChunk, data.size() - offset));
    AppendChunk(file, "IEND", std::string(), 0, 0);
    return file;
}
