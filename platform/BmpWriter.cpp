/*
 * Encodes a picture as a 24-bit BMP in one string, then writes that string out in a single call.
 * The header fields are appended in file order, so the sequence of PutLittleEndian calls is itself
 * the layout. SaveBmpFile encodes before it opens the file, so an exception while encoding leaves
 * an existing file as it was.
 */
#include "platform/BmpWriter.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::uint32_t FileHeaderSize = 14;
constexpr std::uint32_t InfoHeaderSize = 40;

// Appends the low `size` bytes of the value, lowest first: 24 in 2 bytes gives 18 00 in hex.
void PutLittleEndian(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

} // namespace

std::string EncodeBmp24(const TPicture& picture)
{
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto height = static_cast<std::uint32_t>(picture.Height());
    // A width of 3 takes 9 bytes, and (9 + 3) / 4 * 4 = 12, so 3 zero bytes end each row.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;  // rows padded to 4 bytes
    const std::uint32_t dataOffset = FileHeaderSize + InfoHeaderSize;

    std::string bytes;
    bytes.reserve(dataOffset + stride * height);
    bytes += "BM";
    PutLittleEndian(bytes, dataOffset + stride * height, 4);
    PutLittleEndian(bytes, 0, 4);  // reserved
    PutLittleEndian(bytes, dataOffset, 4);
    PutLittleEndian(bytes, InfoHeaderSize, 4);
    PutLittleEndian(bytes, width, 4);
    PutLittleEndian(bytes, height, 4);
    PutLittleEndian(bytes, 1, 2);   // planes
    PutLittleEndian(bytes, 24, 2);  // bits per pixel
    PutLittleEndian(bytes, 0, 4);   // no compression
    PutLittleEndian(bytes, stride * height, 4);
    PutLittleEndian(bytes, 2835, 4);  // 72 dots per inch, as pixels per metre
    PutLittleEndian(bytes, 2835, 4);
    PutLittleEndian(bytes, 0, 4);  // palette entries
    PutLittleEndian(bytes, 0, 4);  // important colours

    // A positive height in the header means bottom-up rows, hence the last row first.
    for (std::int32_t y = picture.Height() - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < picture.Width(); ++x) {
            const std::uint32_t color = picture.Pixel(x, y);
            bytes.push_back(static_cast<char>((color >> 16) & 0xFFu));  // blue
            bytes.push_back(static_cast<char>((color >> 8) & 0xFFu));   // green
            bytes.push_back(static_cast<char>(color & 0xFFu));          // red
        }
        bytes.append(stride - width * 3, '\0');
    }
    return bytes;
}

void SaveBmpFile(const TPicture& picture, const std::string& fileName)
{
    const std::string bytes = EncodeBmp24(picture);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the check must come after it to catch a late
    // write error as well as a failed open.
    file.close();
    if (!file)
        throw std::runtime_error("Cannot create file " + fileName);
}
