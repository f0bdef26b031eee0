#include "platform/BmpFile.h"
#include "platform/BmpWriter.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BytesRead.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<unsigned char>;

const fs::path BmpData = fs::path(RAILNUM_TEST_DATA_DIR) / "bmp";

const std::string NotValid = BitmapNotValidMessage;
const std::string EndsEarly = StreamReadErrorMessage;

// Palette colours, none of them black, so that a pixel left at 0 shows.
constexpr std::uint32_t A = RgbColor(10, 20, 30);
constexpr std::uint32_t B = RgbColor(200, 100, 50);
constexpr std::uint32_t C = RgbColor(5, 250, 125);
constexpr std::uint32_t Black = RgbColor(0, 0, 0);
constexpr std::uint32_t White = RgbColor(255, 255, 255);

// Where a file with a 40-byte or larger header keeps its fields.
constexpr std::size_t DataOffsetAt = 10;
constexpr std::size_t HeaderSizeAt = 14;
constexpr std::size_t WidthAt = 18;
constexpr std::size_t HeightAt = 22;
constexpr std::size_t PlanesAt = 26;
constexpr std::size_t BitCountAt = 28;
constexpr std::size_t CompressionAt = 30;
constexpr std::size_t ColorsUsedAt = 46;
constexpr std::size_t FirstMaskAt = 54;  // after a 40-byte header

TBytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A binary PPM with 8-bit samples, as ImageMagick writes it.
TPicture ReadPpm(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (!in || magic != "P6" || maxValue != 255) {
        ADD_FAILURE() << path << " is not a PPM with 8-bit samples";
        return {};
    }
    TPicture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char rgb[3] = {};
            in.read(rgb, 3);
            picture.SetPixel(x, y,
                             RgbColor(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                      static_cast<std::uint8_t>(rgb[2])));
        }
    if (!in)
        ADD_FAILURE() << path << " ends before its last pixel";
    return picture;
}

std::string ColorText(std::uint32_t color)
{
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%u, %u, %u)", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    return text;
}

::testing::AssertionResult SamePixels(const TPicture& actual, const TPicture& expected)
{
    if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
        return ::testing::AssertionFailure() << "size " << actual.Width() << "x" << actual.Height() << ", expected "
                                             << expected.Width() << "x" << expected.Height();
    for (std::int32_t y = 0; y < actual.Height(); ++y)
        for (std::int32_t x = 0; x < actual.Width(); ++x)
            if (actual.Pixel(x, y) != expected.Pixel(x, y))
                return ::testing::AssertionFailure()
                       << "first difference at (" << x << ", " << y << "): " << ColorText(actual.Pixel(x, y))
                       << ", expected " << ColorText(expected.Pixel(x, y));
    return ::testing::AssertionSuccess();
}

TPicture PictureOf(std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& topRowFirst)
{
    TPicture picture(width, height);
    EXPECT_EQ(topRowFirst.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::copy_n(topRowFirst.begin(), std::min(topRowFirst.size(), static_cast<std::size_t>(width) * height),
                picture.Data());
    return picture;
}

// The message DecodeBmp refuses the bytes with; empty when it decodes them.
std::string Refusal(const TBytes& bytes)
{
    try {
        DecodeBmp(bytes.data(), bytes.size());
        return "";
    } catch (const TPictureError& error) {
        return error.what();
    }
}

// The picture in the file; an empty one, and a failure, when it is refused.
TPicture LoadOrFail(const fs::path& path)
{
    try {
        return LoadBmpFile(path.string());
    } catch (const TPictureError& error) {
        ADD_FAILURE() << path.filename() << " refused: " << error.what();
        return {};
    }
}

std::vector<fs::path> BitmapsIn(const fs::path& folder)
{
    std::vector<fs::path> bitmaps;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bmp")
            bitmaps.push_back(entry.path());
    std::sort(bitmaps.begin(), bitmaps.end());
    return bitmaps;
}

void PutNumber(TBytes& bytes, std::size_t at, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

void AppendNumber(TBytes& bytes, std::uint32_t value, int count)
{
    bytes.resize(bytes.size() + count);
    PutNumber(bytes, bytes.size() - count, value, count);
}

// Little-endian pixels of `count` bytes each, with no padding added.
TBytes Pixels(const std::vector<std::uint32_t>& values, int count)
{
    TBytes bytes;
    for (std::uint32_t value : values)
        AppendNumber(bytes, value, count);
    return bytes;
}

TBytes Patched(TBytes bytes, std::size_t at, std::uint32_t value, int count = 4)
{
    PutNumber(bytes, at, value, count);
    return bytes;
}

TBytes Cut(TBytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// A bitmap to build; Encode stores the pixels right after the palette.
struct TBmpParts {
    // 12 writes an OS/2 1.x header; any other size cuts or zero-extends a 40-byte one.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bitCount = 8;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;    // after a 40-byte header, else from header byte 40 on
    std::vector<std::uint32_t> palette;  // the header counts them
    TBytes pixels;                       // the pixel array as stored
};

TBytes Encode(const TBmpParts& parts)
{
    const bool core = parts.headerSize == 12;
    TBytes header;
    AppendNumber(header, parts.headerSize, 4);
    if (core) {
        AppendNumber(header, static_cast<std::uint32_t>(parts.width), 2);
        AppendNumber(header, static_cast<std::uint32_t>(parts.height), 2);
        AppendNumber(header, 1, 2);
        AppendNumber(header, parts.bitCount, 2);
    } else {
        AppendNumber(header, static_cast<std::uint32_t>(parts.width), 4);
        AppendNumber(header, static_cast<std::uint32_t>(parts.height), 4);
        AppendNumber(header, 1, 2);
        AppendNumber(header, parts.bitCount, 2);
        AppendNumber(header, parts.compression, 4);
        AppendNumber(header, static_cast<std::uint32_t>(parts.pixels.size()), 4);
        AppendNumber(header, 2835, 4);
        AppendNumber(header, 2835, 4);
        AppendNumber(header, static_cast<std::uint32_t>(parts.palette.size()), 4);
        AppendNumber(header, 0, 4);
        if (parts.headerSize > 40)
            for (std::uint32_t mask : parts.masks)
                AppendNumber(header, mask, 4);
        header.resize(parts.headerSize);
    }
    TBytes bytes = {'B', 'M'};
    AppendNumber(bytes, 0, 4);  // file size
    AppendNumber(bytes, 0, 4);  // reserved
    AppendNumber(bytes, 0, 4);  // data offset
    bytes.insert(bytes.end(), header.begin(), header.end());
    if (parts.headerSize == 40)
        for (std::uint32_t mask : parts.masks)
            AppendNumber(bytes, mask, 4);
    for (std::uint32_t color : parts.palette) {
        bytes.push_back(static_cast<unsigned char>(color >> 16));
        bytes.push_back(static_cast<unsigned char>(color >> 8));
        bytes.push_back(static_cast<unsigned char>(color));
        if (!core)
            bytes.push_back(0);
    }
    PutNumber(bytes, DataOffsetAt, static_cast<std::uint32_t>(bytes.size()), 4);
    bytes.insert(bytes.end(), parts.pixels.begin(), parts.pixels.end());
    PutNumber(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
    return bytes;
}

// 3x2, 8 bits: top row A B C, bottom row B C A.
TBmpParts Indexed8Parts()
{
    TBmpParts parts;
    parts.width = 3;
    parts.height = 2;
    parts.palette = {A, B, C};
    parts.pixels = {1, 2, 0, 0, 0, 1, 2, 0};
    return parts;
}

TBytes Indexed8()
{
    return Encode(Indexed8Parts());
}

// 2x1, 16 bits in 5-6-5 bit fields after a 40-byte header: red, green.
TBytes Fields16()
{
    TBmpParts parts;
    parts.width = 2;
    parts.bitCount = 16;
    parts.compression = 3;
    parts.masks = {0xF800, 0x07E0, 0x001F};
    parts.pixels = Pixels({0xF800, 0x07E0}, 2);
    return Encode(parts);
}

// 1x1, 32 bits in alpha bit fields, four masks after a 40-byte header: rgb(1, 2, 3).
TBytes AlphaFields32()
{
    TBmpParts parts;
    parts.bitCount = 32;
    parts.compression = 6;
    parts.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    parts.pixels = {1, 2, 3, 4};
    return Encode(parts);
}

// RLE8 or RLE4 data over the palette A, B, C.
TBytes RunLength(std::uint16_t bitCount, std::int32_t width, std::int32_t height, TBytes data)
{
    TBmpParts parts;
    parts.width = width;
    parts.height = height;
    parts.bitCount = bitCount;
    parts.compression = bitCount == 8 ? 1 : 2;
    parts.palette = {A, B, C};
    parts.pixels = std::move(data);
    return Encode(parts);
}

// 5x2 RLE8: top row C C C C C, bottom row B B C A B.
TBytes RunLength8()
{
    return RunLength(8, 5, 2, {2, 1, 0, 3, 2, 0, 1, 0, 0, 0, 5, 2, 0, 1});
}

TBmpParts With(TBmpParts parts, std::uint32_t headerSize)
{
    parts.headerSize = headerSize;
    return parts;
}

TEST(DecodeBmp, DecodesTheSuitesGoodFilesAsImageMagickDoes)
{
    const std::vector<fs::path> bitmaps = BitmapsIn(BmpData / "g");
    ASSERT_FALSE(bitmaps.empty());
    for (const fs::path& bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.filename().string());
        fs::path reference = bitmap;
        reference.replace_extension(".ppm");
        EXPECT_TRUE(SamePixels(LoadOrFail(bitmap), ReadPpm(reference)));
    }
}

struct TSuiteBadFileCase {
    const char* file;
    const char* refusal;  // nullptr: it loads
    const char* sameAs;   // when it loads, the reference picture it matches
};

TEST(DecodeBmp, RefusesTheSuitesBadFilesOrLoadsThemHarmlessly)
{
    const TSuiteBadFileCase cases[] = {
        {"badbitcount.bmp", BitmapNotValidMessage, nullptr},
        // The two size fields are never needed: the size of the pixel array follows
        // from the picture's, and the file's is known.
        {"badbitssize.bmp", nullptr, "g/pal1.ppm"},
        {"badfilesize.bmp", nullptr, "g/pal1.ppm"},
        {"baddens1.bmp", nullptr, "g/pal1.ppm"},
        {"baddens2.bmp", nullptr, "g/pal1.ppm"},
        {"badheadersize.bmp", BitmapNotValidMessage, nullptr},
        {"badpalettesize.bmp", BitmapNotValidMessage, nullptr},
        {"badplanes.bmp", BitmapNotValidMessage, nullptr},
        {"badrle.bmp", BitmapNotValidMessage, nullptr},
        {"badwidth.bmp", BitmapNotValidMessage, nullptr},
        {"pal8badindex.bmp", nullptr, "b/pal8badindex.ppm"},
        {"reallybig.bmp", BitmapNotValidMessage, nullptr},
        {"rletopdown.bmp", BitmapNotValidMessage, nullptr},
        {"shortfile.bmp", StreamReadErrorMessage, nullptr},
    };
    for (const TSuiteBadFileCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path bitmap = BmpData / "b" / c.file;
        if (c.refusal != nullptr)
            EXPECT_EQ(Refusal(ReadBytes(bitmap)), c.refusal);
        else
            EXPECT_TRUE(SamePixels(LoadOrFail(bitmap), ReadPpm(BmpData / c.sameAs)));
    }
    for (const fs::path& bitmap : BitmapsIn(BmpData / "b")) {
        const bool listed = std::any_of(std::begin(cases), std::end(cases), [&](const TSuiteBadFileCase& c) {
            return bitmap.filename() == c.file;
        });
        EXPECT_TRUE(listed) << bitmap.filename() << " has no expected outcome";
    }
}

struct TDecodeCase {
    const char* name;
    TBytes file;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint32_t> pixels;  // top row first
};

TEST(DecodeBmp, DecodesEachPixelFormat)
{
    TBmpParts topDown = Indexed8Parts();
    topDown.height = -2;

    TBmpParts oneBit;
    oneBit.width = 10;
    oneBit.bitCount = 1;
    oneBit.palette = {A, B};
    oneBit.pixels = {0x80, 0x40, 0, 0};

    TBmpParts fourBits;
    fourBits.width = 3;
    fourBits.bitCount = 4;
    fourBits.palette = {A, B, C};
    fourBits.pixels = {0x21, 0x00, 0, 0};

    TBmpParts shortPalette;
    shortPalette.width = 2;
    shortPalette.palette = {A, B};
    shortPalette.pixels = {1, 200, 0, 0};

    TBmpParts indexed;  // 3x1: C B A
    indexed.width = 3;
    indexed.palette = {A, B, C};
    indexed.pixels = {2, 1, 0, 0};

    TBmpParts twoColors;  // 2x1, 1 bit: A B
    twoColors.width = 2;
    twoColors.bitCount = 1;
    twoColors.palette = {A, B};
    twoColors.pixels = {0x40, 0, 0, 0};

    TBmpParts rgb24;
    rgb24.width = 2;
    rgb24.bitCount = 24;
    rgb24.pixels = {1, 2, 3, 4, 5, 6, 0, 0};

    TBmpParts rgb16;
    rgb16.width = 4;
    rgb16.bitCount = 16;
    rgb16.pixels = Pixels({0x7FFF, 0x7C00, 0x0001, 0x8000}, 2);

    TBmpParts fields565 = rgb16;
    fields565.compression = 3;
    fields565.masks = {0xF800, 0x07E0, 0x001F};
    fields565.pixels = Pixels({0xF800, 0x07E0, 0x0841, 0x0020}, 2);

    TBmpParts narrowFields = rgb16;
    narrowFields.width = 2;
    narrowFields.compression = 3;
    narrowFields.masks = {0x8000, 0x0007, 0};
    narrowFields.pixels = Pixels({0x8005, 0x0002}, 2);

    TBmpParts rgb32;
    rgb32.bitCount = 32;
    rgb32.pixels = {0x10, 0x20, 0x30, 0xFF};

    TBmpParts wideFields = rgb32;
    wideFields.compression = 3;
    wideFields.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
    wideFields.pixels = Pixels({0x3FFu << 20 | 0x200u << 10 | 0x003u}, 4);

    TBmpParts v5Fields = rgb16;
    v5Fields.headerSize = 124;
    v5Fields.width = 1;
    v5Fields.compression = 3;
    v5Fields.masks = {0x0F00, 0x00F0, 0x000F};
    v5Fields.pixels = Pixels({0x0F84, 0}, 2);

    TBmpParts v4WithoutFields = rgb16;
    v4WithoutFields.headerSize = 108;
    v4WithoutFields.width = 1;
    v4WithoutFields.masks = {0xF800, 0x07E0, 0x001F};
    v4WithoutFields.pixels = Pixels({0x7C00, 0}, 2);

    const TDecodeCase cases[] = {
        {"8 bits, rows bottom first, padded to 4 bytes", Indexed8(), 3, 2, {A, B, C, B, C, A}},
        {"8 bits, rows top first", Encode(topDown), 3, 2, {B, C, A, A, B, C}},
        {"1 bit, high bit first", Encode(oneBit), 10, 1, {B, A, A, A, A, A, A, A, A, B}},
        {"4 bits, high nibble first", Encode(fourBits), 3, 1, {C, B, A}},
        {"an index past a short palette reads as its first colour", Encode(shortPalette), 2, 1, {B, A}},
        {"OS/2 1.x header, 3-byte palette as long as the data offset allows", Encode(With(indexed, 12)), 3, 1,
         {C, B, A}},
        {"OS/2 2.x header", Encode(With(indexed, 64)), 3, 1, {C, B, A}},
        {"OS/2 2.x header cut to 16 bytes", Encode(With(twoColors, 16)), 2, 1, {A, B}},
        {"OS/2 2.x header cut to 42 bytes", Encode(With(indexed, 42)), 3, 1, {C, B, A}},
        {"24 bits, blue, green, red", Encode(rgb24), 2, 1, {RgbColor(3, 2, 1), RgbColor(6, 5, 4)}},
        {"16 bits without bit fields: 5-5-5, top bit unused", Encode(rgb16), 4, 1,
         {White, RgbColor(255, 0, 0), RgbColor(0, 0, 8), Black}},
        {"16 bits in 5-6-5 bit fields", Encode(fields565), 4, 1,
         {RgbColor(255, 0, 0), RgbColor(0, 255, 0), RgbColor(8, 8, 8), RgbColor(0, 4, 0)}},
        {"bit fields of 1, 3 and 0 bits repeat their bits", Encode(narrowFields), 2, 1,
         {RgbColor(255, 182, 0), RgbColor(0, 73, 0)}},
        {"32 bits without bit fields: blue, green, red, fourth byte ignored", Encode(rgb32), 1, 1,
         {RgbColor(0x30, 0x20, 0x10)}},
        {"10-bit fields keep their top 8 bits", Encode(wideFields), 1, 1, {RgbColor(255, 128, 0)}},
        {"alpha bit fields after a 40-byte header, alpha ignored", AlphaFields32(), 1, 1, {RgbColor(1, 2, 3)}},
        {"V5 header holds the bit fields", Encode(v5Fields), 1, 1, {RgbColor(255, 0x88, 0x44)}},
        {"V4 header without bit fields compression: its masks do not apply", Encode(v4WithoutFields), 1, 1,
         {RgbColor(255, 0, 0)}},
        {"RLE8 encoded and absolute runs, absolute run padded", RunLength8(), 5, 2, {C, C, C, C, C, B, B, C, A, B}},
        {"RLE8 delta and early ends leave pixels in the first colour",
         RunLength(8, 4, 3, {1, 1, 0, 0, 0, 2, 2, 1, 1, 2, 0, 1}), 4, 3, {A, A, C, A, A, A, A, A, B, A, A, A}},
        {"RLE8 run over the padding of a row, as ImageMagick writes it", RunLength(8, 3, 1, {2, 1, 2, 2, 0, 1}), 3,
         1, {B, B, C}},
        {"RLE4 run over the padding of a row", RunLength(4, 5, 1, {8, 0x12, 0, 1}), 5, 1, {B, C, B, C, B}},
        {"RLE4 alternating nibbles, odd absolute run padded",
         RunLength(4, 8, 1, {3, 0x12, 0, 5, 0x01, 0x20, 0x10, 0, 0, 1}), 8, 1, {B, C, B, A, B, C, A, B}},
    };
    for (const TDecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            EXPECT_TRUE(SamePixels(DecodeBmp(c.file.data(), c.file.size()), PictureOf(c.width, c.height, c.pixels)));
        } catch (const TPictureError& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}

struct TRefusalCase {
    const char* name;
    TBytes file;
    std::string refusal;
};

TEST(DecodeBmp, RefusesDamagedHeaders)
{
    const TBytes base = Indexed8();
    TBmpParts os2Fields;
    os2Fields.headerSize = 64;
    os2Fields.bitCount = 16;
    os2Fields.compression = 3;
    os2Fields.pixels = {0, 0, 0, 0};
    TBmpParts os2Rle24 = os2Fields;
    os2Rle24.bitCount = 24;
    os2Rle24.compression = 4;

    const TRefusalCase cases[] = {
        {"empty file", {}, NotValid},
        {"not BM", Patched(base, 0, 'X', 1), NotValid},
        {"cut in the file header", Cut(base, 12), EndsEarly},
        {"cut in the header size", Cut(base, 16), EndsEarly},
        {"cut in the info header", Cut(base, 30), EndsEarly},
        {"header size 0", Patched(base, HeaderSizeAt, 0), NotValid},
        {"header size 41", Patched(base, HeaderSizeAt, 41), NotValid},
        {"header size 66", Patched(base, HeaderSizeAt, 66), NotValid},
        {"header size 125", Patched(base, HeaderSizeAt, 125), NotValid},
        {"header size 0xFFFFFFFF", Patched(base, HeaderSizeAt, 0xFFFFFFFF), NotValid},
        {"header of 124 bytes longer than the file", Patched(base, HeaderSizeAt, 124), EndsEarly},
        {"planes 0", Patched(base, PlanesAt, 0, 2), NotValid},
        {"planes 2", Patched(base, PlanesAt, 2, 2), NotValid},
        {"bit count 0", Patched(base, BitCountAt, 0, 2), NotValid},
        {"bit count 2", Patched(base, BitCountAt, 2, 2), NotValid},
        {"bit count 64", Patched(base, BitCountAt, 64, 2), NotValid},
        {"bit count 30000", Patched(base, BitCountAt, 30000, 2), NotValid},
        {"RLE4 with 8 bits", Patched(base, CompressionAt, 2), NotValid},
        {"RLE8 with 4 bits", Patched(Patched(base, BitCountAt, 4, 2), CompressionAt, 1), NotValid},
        {"bit fields with 8 bits", Patched(base, CompressionAt, 3), NotValid},
        {"bit fields with 24 bits", Patched(Fields16(), BitCountAt, 24, 2), NotValid},
        {"JPEG", Patched(base, CompressionAt, 4), NotValid},
        {"PNG", Patched(base, CompressionAt, 5), NotValid},
        {"compression 7", Patched(base, CompressionAt, 7), NotValid},
        {"OS/2 2.x Huffman (3)", Encode(os2Fields), NotValid},
        {"OS/2 2.x RLE24 (4)", Encode(os2Rle24), NotValid},
        {"zero width", Patched(base, WidthAt, 0), NotValid},
        {"negative width", Patched(base, WidthAt, static_cast<std::uint32_t>(-3)), NotValid},
        {"zero height", Patched(base, HeightAt, 0), NotValid},
        {"width 32769", Patched(base, WidthAt, 32769), NotValid},
        {"height -32769", Patched(base, HeightAt, static_cast<std::uint32_t>(-32769)), NotValid},
        {"height -2^31", Patched(base, HeightAt, 0x80000000), NotValid},
        {"8192 x 8193 pixels", Patched(Patched(base, WidthAt, 8192), HeightAt, 8193), NotValid},
        {"32768 x 2048 pixels pass the caps, the data is missing",
         Patched(Patched(base, WidthAt, 32768), HeightAt, static_cast<std::uint32_t>(-2048)), EndsEarly},
        {"data offset past the end", Patched(base, DataOffsetAt, 1000), EndsEarly},
        {"data offset 0xFFFFFFFF", Patched(base, DataOffsetAt, 0xFFFFFFFF), EndsEarly},
        {"data offset inside the header", Patched(base, DataOffsetAt, 20), NotValid},
        {"data offset inside the palette", Patched(base, DataOffsetAt, 60), NotValid},
        {"257 palette colours for 8 bits", Patched(base, ColorsUsedAt, 257), NotValid},
        {"3 palette colours for 1 bit", Patched(base, BitCountAt, 1, 2), NotValid},
        {"0x12345678 palette colours", Patched(base, ColorsUsedAt, 0x12345678), NotValid},
        {"no colour count: 256 colours the file does not hold", Patched(base, ColorsUsedAt, 0), EndsEarly},
        {"pixel array one byte short", Cut(base, base.size() - 1), EndsEarly},
        {"masks not contiguous", Patched(Fields16(), FirstMaskAt, 0xF00F), NotValid},
        {"mask past 16 bits", Patched(Fields16(), FirstMaskAt + 8, 0x10000), NotValid},
        {"masks cut short", Cut(Fields16(), FirstMaskAt + 6), EndsEarly},
        {"data offset on the alpha mask", Patched(AlphaFields32(), DataOffsetAt, FirstMaskAt + 12), NotValid},
        {"RLE8 top down", Patched(RunLength8(), HeightAt, static_cast<std::uint32_t>(-2)), NotValid},
        {"RLE8 run past the end of the row", RunLength(8, 4, 2, {5, 1, 0, 1}), NotValid},
        {"RLE8 run past the padding of the row", RunLength(8, 3, 2, {5, 1, 0, 1}), NotValid},
        {"RLE8 second run past the end of the row", RunLength(8, 4, 2, {3, 1, 2, 1, 0, 1}), NotValid},
        {"RLE8 absolute run past the end of the row", RunLength(8, 4, 2, {0, 5, 0, 1, 2, 0, 1, 0, 0, 1}), NotValid},
        {"RLE8 delta past the right edge", RunLength(8, 4, 2, {0, 2, 5, 0, 0, 1}), NotValid},
        {"RLE8 run after a delta to the right edge", RunLength(8, 4, 2, {0, 2, 4, 0, 1, 1, 0, 1}), NotValid},
        {"RLE8 delta past the top", RunLength(8, 4, 2, {0, 2, 0, 3, 0, 1}), NotValid},
        {"RLE8 run after the last row", RunLength(8, 4, 2, {0, 0, 0, 0, 1, 1, 0, 1}), NotValid},
        {"RLE8 end of line past the picture", RunLength(8, 4, 2, {0, 0, 0, 0, 0, 0, 0, 1}), NotValid},
        {"RLE4 run past the padding of the row", RunLength(4, 5, 1, {9, 0x12, 0, 1}), NotValid},
        {"RLE8 without end of bitmap", RunLength(8, 4, 1, {4, 1}), EndsEarly},
        {"RLE8 absolute run cut short", RunLength(8, 4, 1, {0, 4, 1, 2}), EndsEarly},
        {"RLE8 delta cut short", RunLength(8, 4, 1, {0, 2, 1}), EndsEarly},
        {"RLE8 picture of 2048 x 2048 from an end of bitmap alone", RunLength(8, 2048, 2048, {0, 1}), EndsEarly},
    };
    for (const TRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Refusal(c.file), c.refusal);
    }
}

struct TTruncationCase {
    const char* name;
    TBytes file;
};

TEST(DecodeBmp, RefusesEveryTruncation)
{
    const TTruncationCase cases[] = {
        {"8 bits", Indexed8()},
        {"16-bit fields", Fields16()},
        {"OS/2 1.x, 24 bits", ReadBytes(BmpData / "roundtrip" / "fixture-bmp2.bmp")},
        {"RLE8", RunLength8()},
        {"pal4rle.bmp", ReadBytes(BmpData / "g" / "pal4rle.bmp")},
    };
    for (const TTruncationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Refusal(c.file), "");
        // Under 2 bytes there is no "BM" to tell a bitmap; past them, the file is cut short.
        for (std::size_t size = 0; size < c.file.size(); ++size)
            ASSERT_EQ(Refusal(Cut(c.file, size)), size < 2 ? NotValid : EndsEarly) << "cut to " << size << " bytes";
    }
}

// The same bitmap with its rows stored top first; for a 40-byte or larger header.
TBytes TopDownCopy(const TBytes& bottomUp)
{
    const auto number = [&](std::size_t at, int count) {
        std::uint32_t value = 0;
        for (int i = count; i-- > 0;)
            value = (value << 8) | bottomUp[at + i];
        return value;
    };
    const std::size_t dataOffset = number(DataOffsetAt, 4);
    const std::size_t height = number(HeightAt, 4);
    const std::size_t stride = (number(WidthAt, 4) * number(BitCountAt, 2) + 31) / 32 * 4;
    TBytes topDown = Patched(bottomUp, HeightAt, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    for (std::size_t row = 0; row < height; ++row)
        std::copy_n(bottomUp.begin() + dataOffset + (height - 1 - row) * stride, stride,
                    topDown.begin() + dataOffset + row * stride);
    return topDown;
}

struct TRoundTripCase {
    const char* file;
    bool topDown;  // decode a copy with the rows flipped and the height negated
};

TEST(DecodeBmp, ReadsWhatImageMagickWrites)
{
    const fs::path folder = BmpData / "roundtrip";
    const TPicture original = ReadPpm(folder / "fixture.ppm");
    const TRoundTripCase cases[] = {
        {"fixture-bmp2.bmp", false},     {"fixture-bmp3.bmp", false},     {"fixture-v5.bmp", false},
        {"fixture-v5-alpha.bmp", false}, {"fixture-pal8.bmp", false},     {"fixture-rle8.bmp", false},
        {"fixture-bmp3.bmp", true},      {"fixture-v5-alpha.bmp", true},  {"fixture-pal8.bmp", true},
    };
    for (const TRoundTripCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.topDown ? ", top down" : ""));
        const TBytes stored = ReadBytes(folder / c.file);
        const TBytes file = c.topDown ? TopDownCopy(stored) : stored;
        try {
            EXPECT_TRUE(SamePixels(DecodeBmp(file.data(), file.size()), original));
        } catch (const TPictureError& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}

// A fresh folder for the running test, removed with the object.
class TScratchFolder {
public:
    TScratchFolder()
        : root_(fs::temp_directory_path() /
                ("railnum-bmpfile-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~TScratchFolder() { fs::remove_all(root_); }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    std::string Write(const std::string& name, const TBytes& bytes) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string Fifo(const std::string& name) const
    {
        const std::string path = Path(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }

    // A file of `size` bytes that starts with `start` and reads as zeros after it; it is
    // sparse, so that even 2 GiB take no room.
    std::string Sparse(const std::string& name, const TBytes& start, std::uint64_t size) const
    {
        const std::string path = Write(name, start);
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
        return path;
    }

private:
    fs::path root_;
};

struct TFileDescriptorCloser {
    int descriptor;
    ~TFileDescriptorCloser() { ::close(descriptor); }
};

// What a loader made of a file: the picture, or the message it refused it with.
struct TOutcome {
    TPicture picture;
    std::string refusal;  // empty when it loaded

    // "<width>x<height>", or the refusal.
    std::string Summary() const
    {
        if (!refusal.empty())
            return refusal;
        return std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
    }
};

TOutcome Outcome(const std::function<TPicture()>& load)
{
    TOutcome outcome;
    try {
        outcome.picture = load();
    } catch (const TPictureError& error) {
        outcome.refusal = error.what();
    }
    return outcome;
}

::testing::AssertionResult SameOutcome(const TOutcome& actual, const TOutcome& expected)
{
    if (actual.Summary() != expected.Summary())
        return ::testing::AssertionFailure() << actual.Summary() << ", expected " << expected.Summary();
    return SamePixels(actual.picture, expected.picture);
}

// Bytes that another thread writes into a pipe in small pieces, as a program before
// standard input would.
class TPipeFeed {
public:
    // A reading end that does not block finds nothing whenever the writer lags behind.
    TPipeFeed(TBytes bytes, bool blocking)
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        read_ = ends[0];
        const int write = ends[1];
        if (!blocking)
            ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) | O_NONBLOCK);
        writer_ = std::thread([write, bytes = std::move(bytes)] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t wrote = ::write(write, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 512));
                if (wrote <= 0)
                    break;
                at += static_cast<std::size_t>(wrote);
            }
            ::close(write);
        });
    }
    ~TPipeFeed()
    {
        Left();
        ::close(read_);
    }
    TPipeFeed(const TPipeFeed&) = delete;
    TPipeFeed& operator=(const TPipeFeed&) = delete;

    int Descriptor() const { return read_; }

    // Reads the pipe to its end: how many bytes the reader before left in it.
    std::size_t Left()
    {
        ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) & ~O_NONBLOCK);
        std::size_t left = 0;
        unsigned char buffer[4096];
        for (ssize_t got; (got = ::read(read_, buffer, sizeof buffer)) > 0;)
            left += static_cast<std::size_t>(got);
        if (writer_.joinable())
            writer_.join();
        return left;
    }

private:
    int read_ = -1;
    std::thread writer_;
};

TEST(LoadBmpFile, NamesTheFileItCannotRead)
{
    const TScratchFolder folder;
    // Only a regular file is read: opening a FIFO would wait for a writer, and a device
    // such as /dev/zero never ends.
    const std::string names[] = {
        "no-such-file.bmp",
        (BmpData / "no-such-folder" / "pal8.bmp").string(),
        BmpData.string(),
        folder.Fifo("pipe.bmp"),
        "/dev/zero",
        "/dev/null",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        try {
            LoadBmpFile(name);
            ADD_FAILURE() << "loaded";
        } catch (const TPictureError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot open file " + name);
        }
    }
}

struct TBoundedReadCase {
    const char* name;
    TBytes start;            // the file's first bytes; zeros follow them up to 2 GiB
    std::string outcome;     // as Outcome gives it
    std::uint64_t callsFor;  // the bytes its headers call for
};

TEST(LoadBmpFile, ReadsNoFurtherThanItsHeadersCallFor)
{
    constexpr std::uint64_t FileSize = std::uint64_t{2} << 30;
    // For the headers, read before their sizes are known, and for /proc/self/io itself.
    constexpr std::uint64_t Slack = 4096;
    const std::string small = EncodeBmp24(TPicture(63, 18));
    TBmpParts big;
    big.width = 2048;
    big.height = 2048;
    big.bitCount = 24;
    // Run-length data that moves on with every escape goes along at most height + 1
    // padded rows (it returns to the left only at an end of line) at up to 4 bytes a
    // pixel (a move by one), up at most height rows at up to 4 bytes each, and ends with an
    // escape of up to 4. Zeros end one row after another until they pass the top.
    const TBytes runLength = RunLength(8, 2048, 2048, {});
    const std::uint64_t runLengthData = 4 * 2048 * std::uint64_t{2048 + 1} + 4 * 2048 + 4;
    const TBytes indexed = Indexed8();
    const TBoundedReadCase cases[] = {
        {"a 63 x 18 picture of 24 bits", TBytes(small.begin(), small.end()), "63x18", small.size()},
        {"zeros", {}, NotValid, 2},
        {"2048 x 2048 of 24 bits", Encode(big), "2048x2048", 54 + 2048 * 6144},
        {"2048 x 2048 in RLE8", runLength, NotValid, runLength.size() + runLengthData},
        {"pixels 1 GiB into the file", Patched(indexed, DataOffsetAt, 1 << 30), "3x2", indexed.size()},
    };
    const TScratchFolder folder;
    for (const TBoundedReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.Sparse("x.bmp", c.start, FileSize);
        const std::uint64_t before = BytesReadSoFar();
        EXPECT_EQ(Outcome([&] { return LoadBmpFile(file); }).Summary(), c.outcome);
        EXPECT_LE(BytesReadSoFar() - before, c.callsFor + Slack);
    }
}

TEST(ReadBmpFromDescriptor, ReadsFromAFileOrAPipeWhatDecodeBmpDecodes)
{
    std::vector<std::pair<std::string, TBytes>> files;
    for (const char* set : {"g", "b", "roundtrip"})
        for (const fs::path& bitmap : BitmapsIn(BmpData / set))
            files.emplace_back(std::string(set) + "/" + bitmap.filename().string(), ReadBytes(bitmap));
    TBytes far = Indexed8();
    const std::size_t pixelsAt = far.size() - 8;
    far.insert(far.begin() + static_cast<std::ptrdiff_t>(pixelsAt), std::size_t{1} << 20, 0xEE);
    PutNumber(far, DataOffsetAt, static_cast<std::uint32_t>(far.size() - 8), 4);
    files.emplace_back("pixel data 1 MiB past the palette", far);
    files.emplace_back("RLE8", RunLength8());
    // Close to the longest run-length data that moves on with every escape: moves by one
    // pixel along each of the 8 rows and along the row above them, which a move may still
    // reach, an end of line after each row, an end of bitmap last.
    TBytes moves;
    for (int row = 0; row <= 8; ++row) {
        for (int x = 0; x < 64; ++x)
            moves.insert(moves.end(), {0, 2, 1, 0});
        moves.insert(moves.end(), {0, static_cast<unsigned char>(row < 8 ? 0 : 1)});
    }
    files.emplace_back("RLE8 of moves by one pixel", RunLength(8, 64, 8, moves));

    const TScratchFolder folder;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const TOutcome expected = Outcome([&] { return DecodeBmp(bytes.data(), bytes.size()); });
        const std::string file = folder.Write("picture.bmp", bytes);
        EXPECT_TRUE(SameOutcome(Outcome([&] { return LoadBmpFile(file); }), expected)) << "from a file";
        for (bool blocking : {true, false}) {
            TPipeFeed pipe(bytes, blocking);
            EXPECT_TRUE(SameOutcome(Outcome([&] { return ReadBmpFromDescriptor(pipe.Descriptor(), "-"); }), expected))
                << (blocking ? "from a pipe" : "from a pipe that does not block");
        }
    }
}

struct TStreamEndCase {
    const char* name;
    TBytes file;
    std::string outcome;     // as TOutcome::Summary gives it
    std::size_t readsAtMost;
};

TEST(ReadBmpFromDescriptor, LeavesWhatFollowsThePictureInTheStream)
{
    // The room BmpFile.h gives the headers, the masks and the palette.
    constexpr std::size_t HeadersRoom = 1'162;
    const std::string small = EncodeBmp24(TPicture(63, 18));
    const TStreamEndCase cases[] = {
        {"not a bitmap", {'X', 'Y', 'Z'}, NotValid, 2},
        {"a header size that is refused", Patched(Indexed8(), HeaderSizeAt, 0), NotValid, HeadersRoom},
        {"a 63 x 18 picture of 24 bits", TBytes(small.begin(), small.end()), "63x18", small.size()},
    };
    for (const TStreamEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes stream = c.file;
        stream.resize(stream.size() + 100'000, 0x55);
        TPipeFeed pipe(stream, true);
        EXPECT_EQ(Outcome([&] { return ReadBmpFromDescriptor(pipe.Descriptor(), "-"); }).Summary(), c.outcome);
        EXPECT_LE(stream.size() - pipe.Left(), c.readsAtMost);
    }
}

TEST(ReadBmpFromDescriptor, ReturnsFromAStreamThatNeverEnds)
{
    const TFileDescriptorCloser zeros{::open("/dev/zero", O_RDONLY)};
    EXPECT_EQ(Outcome([&] { return ReadBmpFromDescriptor(zeros.descriptor, "/dev/zero"); }).Summary(), NotValid);

    // A 63 x 18 picture followed by zeros for as long as anyone reads.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::string picture = EncodeBmp24(TPicture(63, 18));
    std::thread writer([&] {
        std::string chunk = picture;
        while (::send(ends[1], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0)
            chunk.assign(4096, '\0');
        ::close(ends[1]);
    });
    EXPECT_EQ(Outcome([&] { return ReadBmpFromDescriptor(ends[0], "-"); }).Summary(), "63x18");
    ::close(ends[0]);
    writer.join();
}

TEST(ReadBmpFromDescriptor, NamesTheStreamItCannotRead)
{
    const TFileDescriptorCloser folder{::open(BmpData.c_str(), O_RDONLY | O_DIRECTORY)};
    struct Case {
        const char* name;
        int descriptor;
    } const cases[] = {
        {"a closed descriptor", -1},
        {"a folder", folder.descriptor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome([&] { return ReadBmpFromDescriptor(c.descriptor, c.name); }).Summary(),
                  std::string("Cannot open file ") + c.name);
    }
}

// The writer's rows are padded and stored bottom up; odd widths exercise the padding.
TEST(EncodeBmp24, DecodesToTheSamePixels)
{
    for (std::int32_t width : {1, 2, 3, 13, 63}) {
        SCOPED_TRACE(width);
        TPicture picture(width, 5);
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                picture.SetPixel(x, y, RgbColor(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 50),
                                                static_cast<std::uint8_t>(255 - x)));
        const std::string bytes = EncodeBmp24(picture);
        EXPECT_TRUE(SamePixels(DecodeBmp(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), picture));
    }
}

} // namespace
