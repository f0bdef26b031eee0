#pragma once

// A PNG reader for tests of the files the tool writes: it takes 8-bit RGB files with
// unfiltered rows, as the project's writer makes them, and checks every length,
// checksum and field on the way. The chunks' CRCs are computed bit by bit here, apart
// from the writer's; zlib inflates the image data and checks its stream's header and
// Adler-32 itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

struct TPngImage {
    std::string Fault;  // empty when the file was read
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::vector<std::string> Chunks;  // chunk types in file order
    std::vector<std::uint8_t> Rgb;    // rows top first, three bytes a pixel

    std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const  // as RgbColor gives it
    {
        const std::size_t at = (static_cast<std::size_t>(y) * Width + x) * 3;
        return std::uint32_t{Rgb[at]} | (std::uint32_t{Rgb[at + 1]} << 8) | (std::uint32_t{Rgb[at + 2]} << 16);
    }
};

namespace png_read {

inline std::uint32_t BitwiseCrc32(const std::string& bytes, std::size_t offset, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = offset; i < offset + size; ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

inline std::uint32_t BigEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The zlib stream inflated, or a fault. Every byte of the stream must belong to it.
inline std::string Inflate(const std::string& zlib, std::string& raw)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "zlib cannot start inflating";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.data()));
    stream.avail_in = static_cast<uInt>(zlib.size());
    std::string fault;
    for (int status = Z_OK; status != Z_STREAM_END && fault.empty();) {
        char piece[1 << 16];
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        status = inflate(&stream, Z_NO_FLUSH);
        raw.append(piece, sizeof piece - stream.avail_out);
        if (status == Z_NEED_DICT)
            fault = "the zlib stream asks for a preset dictionary";
        else if (status == Z_BUF_ERROR)
            fault = "the zlib stream is cut off";
        else if (status != Z_OK && status != Z_STREAM_END)
            fault = std::string("bad zlib stream: ") + (stream.msg != nullptr ? stream.msg : zError(status));
    }
    if (fault.empty() && stream.avail_in != 0)
        fault = "bytes after the zlib stream";
    inflateEnd(&stream);
    return fault;
}

} // namespace png_read

inline TPngImage ReadPng(const std::string& file)
{
    using namespace png_read;
    TPngImage image;
    const auto fail = [&](const std::string& fault) {
        image.Fault = fault;
        return image;
    };
    if (file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0)
        return fail("no PNG signature");
    std::string zlib;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        if (at + 12 > file.size())
            return fail("chunk cut off at byte " + std::to_string(at));
        const std::uint32_t length = BigEndian32(file, at);
        if (length > file.size() - at - 12)
            return fail("chunk longer than the file at byte " + std::to_string(at));
        const std::string type = file.substr(at + 4, 4);
        if (BitwiseCrc32(file, at + 4, 4 + length) != BigEndian32(file, at + 8 + length))
            return fail("bad CRC in chunk " + type);
        const std::string data = file.substr(at + 8, length);
        image.Chunks.push_back(type);
        if (image.Chunks.size() == 1 && type != "IHDR")
            return fail("the first chunk is " + type);
        if (type == "IHDR") {
            if (length != 13)
                return fail("IHDR of " + std::to_string(length) + " bytes");
            image.Width = BigEndian32(data, 0);
            image.Height = BigEndian32(data, 4);
            if (image.Width == 0 || image.Height == 0)
                return fail("an empty image");
            if (data.substr(8) != std::string("\x08\x02\x00\x00\x00", 5))
                return fail("not 8-bit RGB, deflate, filter 0, not interlaced");
        } else if (type == "IDAT") {
            zlib += data;
        } else if (type == "IEND") {
            if (length != 0)
                return fail("IEND with data");
            ended = true;
        }
        at += 12 + length;
        if (ended && at != file.size())
            return fail("bytes after IEND");
    }

    std::string raw;
    const std::string fault = Inflate(zlib, raw);
    if (!fault.empty())
        return fail(fault);

    const std::size_t stride = 1 + 3 * static_cast<std::size_t>(image.Width);
    if (raw.size() != stride * image.Height)
        return fail("image data of " + std::to_string(raw.size()) + " bytes");
    for (std::size_t y = 0; y < image.Height; ++y) {
        if (raw[y * stride] != '\0')
            return fail("row " + std::to_string(y) + " is filtered");
        image.Rgb.insert(image.Rgb.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * stride + 1),
                         raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
    }
    return image;
}
