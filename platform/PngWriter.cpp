#include "PngWriter.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

constexpr std::size_t MaxStoredBlock = 65'535;  // LEN is 16 bits
constexpr std::size_t MaxIdatChunk = 1 << 20;   // any size up to 2^31 - 1 would do

const std::array<std::uint32_t, 256>& CrcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    return table;
}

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
    PutBigEndian32(file, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = file.size();
    file.append(type, 4);
    file.append(data, offset, size);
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

// A zlib stream of stored blocks: header, blocks of at most 65,535 bytes, Adler-32.
std::string StoredZlib(const std::string& raw)
{
    std::string stream;
    stream.reserve(raw.size() + raw.size() / MaxStoredBlock * 5 + 16);
    stream.push_back('\x78');  // deflate, 32 KiB window
    stream.push_back('\x01');  // no dictionary, fastest; 0x7801 is a multiple of 31
    std::size_t offset = 0;
    do {
        const std::size_t size = std::min(MaxStoredBlock, raw.size() - offset);
        const bool last = offset + size == raw.size();
        stream.push_back(last ? '\x01' : '\x00');  // BFINAL, BTYPE 00; the rest of the byte pads
        const auto length = static_cast<std::uint16_t>(size);
        const auto complement = static_cast<std::uint16_t>(~length);
        stream.push_back(static_cast<char>(length & 0xFFu));
        stream.push_back(static_cast<char>(length >> 8));
        stream.push_back(static_cast<char>(complement & 0xFFu));
        stream.push_back(static_cast<char>(complement >> 8));
        stream.append(raw, offset, size);
        offset += size;
    } while (offset < raw.size());
    PutBigEndian32(stream, Adler32(Unsigned(raw), raw.size()));
    return stream;
}

} // namespace

std::uint32_t Crc32(const unsigned char* bytes, std::size_t size, std::uint32_t crc)
{
    const std::array<std::uint32_t, 256>& table = CrcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(const unsigned char* bytes, std::size_t size)
{
    constexpr std::uint32_t Modulus = 65'521;
    constexpr std::size_t Run = 5'552;  // the most bytes before the sums can overflow 32 bits
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    while (size > 0) {
        const std::size_t run = std::min(size, Run);
        for (std::size_t i = 0; i < run; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= Modulus;
        b %= Modulus;
        bytes += run;
        size -= run;
    }
    return (b << 16) | a;
}

std::string EncodePng(const TPicture& picture)
{
    if (picture.Width() <= 0 || picture.Height() <= 0)
        throw std::invalid_argument("a PNG file needs a picture of at least one pixel");

    std::string header;
    PutBigEndian32(header, static_cast<std::uint32_t>(picture.Width()));
    PutBigEndian32(header, static_cast<std::uint32_t>(picture.Height()));
    header += '\x08';  // bits per sample
    header += '\x02';  // colour type: RGB
    header += '\x00';  // compression: deflate
    header += '\x00';  // filter method 0
    header += '\x00';  // not interlaced

    const std::string data = StoredZlib(ScanLines(picture));

    std::string file = "\x89PNG\r\n\x1a\n";
    file.reserve(data.size() + data.size() / MaxIdatChunk * 12 + 64);
    AppendChunk(file, "IHDR", header, 0, header.size());
    for (std::size_t offset = 0; offset < data.size(); offset += MaxIdatChunk)
        AppendChunk(file, "IDAT", data, offset, std::min(MaxIdatChunk, data.size() - offset));
    AppendChunk(file, "IEND", std::string(), 0, 0);
    return file;
}
