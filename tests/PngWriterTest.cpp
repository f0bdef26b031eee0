/*
 * Encodes pictures with EncodePng, reads them back with the test reader ReadPng, and compares
 * size, chunks and pixels. Crc32 is checked first, against known values, because the helpers here
 * use it to build files of their own. The last test turns to the reader: it puts damaged image
 * data into otherwise correct files and expects a particular fault for each. A fault is a string
 * in the returned image, empty when the file was read whole, so tests check it before they look at
 * pixels.
 */
#include "platform/PngWriter.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PngRead.h"

namespace {

// The pointer is good only while the string lives and is not changed.
const unsigned char* Bytes(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool SamePixels(const TPngImage& png, const TPicture& picture)
{
    // Walks the picture's size and does not compare it with the image's, so callers first make
    // sure that the file was read without a fault.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (png.Pixel(x, y) != picture.Pixel(x, y))
                return false;
    return true;
}

// Noise deflate cannot shorten, the same on every machine (xorshift32).
TPicture Noise(int width, int height)
{
    TPicture picture(width, height);
    // The seed must not be 0: shifts and exclusive ors turn 0 into 0, and the picture would be
    // black all over.
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            picture.SetPixel(x, y, state & 0xFFFFFFu);
        }
    return picture;
}

void PutBigEndian32(std::string& bytes, std::uint32_t value)
{
    // The highest byte goes first: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// A file of the writer's IHDR, one IDAT chunk holding `imageData`, and IEND, every CRC right.
std::string WithImageData(const std::string& written, const std::string& imageData)
{
    // The signature takes 8 bytes. A chunk adds 12 to its data for length, type and CRC, and IHDR
    // holds 13 bytes of data, so 33 in all.
    constexpr std::size_t SignatureAndHeader = 8 + 12 + 13;
    std::string file = written.substr(0, SignatureAndHeader);
    for (const std::string& chunk : {"IDAT" + imageData, std::string("IEND")}) {
        // The length leaves out the four letters of the type, so IEND gets 0, while the CRC below
        // covers type and data.
        PutBigEndian32(file, static_cast<std::uint32_t>(chunk.size() - 4));
        file += chunk;
        PutBigEndian32(file, Crc32(Bytes(chunk), chunk.size()));
    }
    return file;
}

// The image data of a file the writer made with one IDAT chunk.
std::string ImageData(const std::string& written)
{
    const std::size_t at = 8 + 12 + 13;
    // At offset 33 stands the length of the IDAT chunk, and its data starts 8 bytes on, after
    // length and type. With several IDAT chunks this would return only the first part.
    return written.substr(at + 8, png_read::BigEndian32(written, at));
}

TEST(PngChecksums, MatchPublishedValues)
{
    struct Case {
        const char* name;
        std::string data;
        std::uint32_t crc;
    } const cases[] = {
        {"nothing", "", 0x00000000u},
        {"check string", "123456789", 0xCBF43926u},
        {"Wikipedia", "Wikipedia", 0xADAAC02Eu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Crc32(Bytes(c.data), c.data.size()), c.crc);
    }
}

TEST(PngChecksums, ACrcComputedInPiecesIsTheWholeOnes)
{
    const std::string data = "IHDR and some image data";
    // The result for the first 4 bytes goes in as the start value for the other 20.
    const std::uint32_t first = Crc32(Bytes(data), 4);
    EXPECT_EQ(Crc32(Bytes(data) + 4, data.size() - 4, first), Crc32(Bytes(data), data.size()));
}

TEST(EncodePng, ReadsBackPixelForPixel)
{
    // A scan line is one filter byte and three bytes a pixel, so the long row takes 1 + 3 * 21,845
    // = 65,536 bytes, one more than 16 bits can count.
    struct Case {
        const char* name;
        int width;
        int height;
    } const cases[] = {
        {"one pixel", 1, 1},
        {"a few", 3, 2},
        {"one long row", 21'845, 1},
        {"one tall column", 1, 5'000},
        {"many rows", 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture picture(c.width, c.height);
        // The casts wrap on purpose-sized values: at x = 256 the blue value 255 - x is -1 and
        // becomes 255, so wide pictures still get valid colours.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                picture.SetPixel(x, y, RgbColor(static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3),
                                                static_cast<std::uint8_t>(255 - x)));
        const TPngImage png = ReadPng(EncodePng(picture));
        ASSERT_EQ(png.Fault, "");
        EXPECT_EQ(png.Width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(png.Height, static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(png.Chunks.front(), "IHDR");
        EXPECT_EQ(png.Chunks.back(), "IEND");
        EXPECT_TRUE(SamePixels(png, picture));
    }
}

// Flat areas and repeated rows, as the template renders are, come out a small fraction
// of their 3,001,000 bytes of scan lines.
TEST(EncodePng, CompressesLargeRepetitivePictures)
{
    TPicture stripes(1000, 1000);
    TPicture bands(1000, 1000);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) {
            stripes.SetPixel(x, y, x % 3 == 0 ? RgbColor(20, 40, 60) : RgbColor(200, 180, 160));
            // Band 7 has red 7 * 37 = 259, which wraps to 3. As 37 is odd, no two of the 100 bands
            // share a colour.
            bands.SetPixel(x, y, RgbColor(static_cast<std::uint8_t>(y / 10 * 37 % 256), 0, 255));
        }
    struct Case {
        const char* name;
        TPicture picture;
    } const cases[] = {
        {"uniform grey", TPicture(1000, 1000, RgbColor(128, 128, 128))},
        {"uniform white, long runs of high bytes", TPicture(1000, 1000, RgbColor(255, 255, 255))},
        {"vertical stripes", stripes},
        {"bands of 10 rows", bands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EncodePng(c.picture);
        // Under 10,000 bytes is less than 1/300 of the scan lines, which takes long matches and
        // not just shorter codes for single bytes.
        EXPECT_LT(file.size(), 10'000u);
        const TPngImage png = ReadPng(file);
        ASSERT_EQ(png.Fault, "");
        EXPECT_TRUE(SamePixels(png, c.picture));
    }
}

// Noise keeps its size under deflate, so its 1.26 MB need a second chunk.
TEST(EncodePng, SplitsLargeImageDataIntoSeveralChunks)
{
    const TPicture picture = Noise(700, 600);
    const TPngImage png = ReadPng(EncodePng(picture));
    ASSERT_EQ(png.Fault, "");
    // The scan lines take 600 * (1 + 3 * 700) = 1,260,600 bytes. The exact list ties this test to
    // the writer's chunk size.
    EXPECT_EQ(png.Chunks, (std::vector<std::string>{"IHDR", "IDAT", "IDAT", "IEND"}));
    EXPECT_TRUE(SamePixels(png, picture));
}

TEST(EncodePng, DropsTheTopByte)
{
    // Red sits in the lowest byte, so 0x332211 is red 0x11, green 0x22 and blue 0x33, and 0xAB
    // must not reach the file.
    TPicture picture(1, 1, 0xAB332211u);
    const TPngImage png = ReadPng(EncodePng(picture));
    ASSERT_EQ(png.Fault, "");
    EXPECT_EQ(png.Pixel(0, 0), RgbColor(0x11, 0x22, 0x33));
}

TEST(EncodePng, RefusesAPictureWithoutPixels)
{
    EXPECT_THROW(EncodePng(TPicture()), std::invalid_argument);
    // A width alone is not enough: without rows there are no pixels either.
    EXPECT_THROW(EncodePng(TPicture(5, 0)), std::invalid_argument);
}

// The round trips above prove something only if the reader notices damaged image data.
TEST(PngRead, RefusesDamagedImageData)
{
    // Small enough for the single IDAT chunk that ImageData relies on.
    const std::string written = EncodePng(Noise(40, 30));
    const std::string data = ImageData(written);
    std::string withDictionary = data;
    withDictionary[1] = '\xF9';  // FDICT set, and the header's check still a multiple of 31
    std::string otherMethod = data;
    // The two header bytes read as one number must be a multiple of 31. Raising 0x78 to 0x79 adds
    // 256, which leaves a remainder of 8, so the header check fails.
    otherMethod[0] = '\x79';
    std::string wrongChecksum = data;
    // Flips one bit in the checksum that ends the stream. The compressed data stays intact, so
    // only the final comparison can fail.
    wrongChecksum.back() = static_cast<char>(wrongChecksum.back() ^ 1);
    // The unchanged data shows that rebuilding the file adds no fault of its own. In the last case
    // 29 rows of 1 + 3 * 40 bytes give 3,509, while the header still promises 30 rows.
    struct Case {
        const char* name;
        std::string data;
        std::string fault;
    } const cases[] = {
        {"as written", data, ""},
        {"no image data", "", "the zlib stream is cut off"},
        {"the checksum cut off", data.substr(0, data.size() - 4), "the zlib stream is cut off"},
        {"a byte after the stream", data + '\0', "bytes after the zlib stream"},
        {"a wrong checksum", wrongChecksum, "bad zlib stream: incorrect data check"},
        {"not deflate", otherMethod, "bad zlib stream: incorrect header check"},
        {"a preset dictionary", withDictionary, "the zlib stream asks for a preset dictionary"},
        {"the data of another size", ImageData(EncodePng(Noise(40, 29))), "image data of 3509 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chunk CRCs are computed anew for each case, so the fault comes from the zlib stream
        // or its size and not from a chunk check.
        EXPECT_EQ(ReadPng(WithImageData(written, c.data)).Fault, c.fault);
    }
}

} // namespace
