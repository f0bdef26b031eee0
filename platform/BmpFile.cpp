#include "platform/BmpFile.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/RegularFile.h"

namespace {

[[noreturn]] void RefuseNotValid()
{
    throw TPictureError(BitmapNotValidMessage);
}

[[noreturn]] void RefuseEndsEarly()
{
    throw TPictureError(StreamReadErrorMessage);
}

constexpr std::uint64_t FileHeaderSize = 14;


// Run-length data may leave pixels unwritten, so a few bytes can declare a picture of
// any size. An encoded run draws at most 255 pixels with 2 bytes, so a file that draws
// its pixels needs one byte per 128; past a picture of this many pixels we ask for one
// byte per 256 rather than allocate for a picture the file does not hold.
constexpr std::int64_t SparseRunLengthPixels = std::int64_t{1} << 20;
constexpr std::int64_t MaxPixelsPerRunLengthByte = 256;

// ReadBmpFromDescriptor reads this far before it reads the headers: the file header,
// the longest info header (124 bytes) and the longest palette (256 entries of 4 bytes)
// hold every field that ReadLayout reads; masks after a 40-byte header end sooner.
constexpr std::uint64_t MaxHeadBytes = FileHeaderSize + 124 + 256 * 4;

// Compression codes as the info header stores them.
constexpr std::uint32_t CompressionNone = 0;
constexpr std::uint32_t CompressionRle8 = 1;
constexpr std::uint32_t CompressionRle4 = 2;
constexpr std::uint32_t CompressionBitFields = 3;  // Huffman 1D in an OS/2 2.x header
constexpr std::uint32_t CompressionAlphaBitFields = 6;

// Red, green and blue masks of direct colour without bit fields.
constexpr std::uint32_t DefaultMasks16[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t DefaultMasks24And32[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Second byte of a run-length escape (a pair whose first byte is 0); 3 and above start
// an absolute run of that many pixels.
constexpr unsigned RunLengthEndOfLine = 0;
constexpr unsigned RunLengthEndOfBitmap = 1;
constexpr unsigned RunLengthDelta = 2;

enum class THeaderKind {
    Core,     // BITMAPCOREHEADER, OS/2 1.x: 16-bit sizes, 3-byte palette entries
    Windows,  // BITMAPINFOHEADER and its V2 to V5 extensions
    Os2,      // OS/2 2.x header, 64 bytes or cut short at a field boundary
};

THeaderKind ClassifyHeader(std::uint32_t size)
{
    switch (size) {
    case 12:
        return THeaderKind::Core;
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
        return THeaderKind::Windows;
    default:
        break;
    }
    // The OS/2 2.x fields are 4 bytes wide but for four 2-byte ones at 40..47.
    const bool onFieldBoundary = size % 4 == 0 || (size > 40 && size < 48 && size % 2 == 0);
    if (size >= 16 && size <= 64 && onFieldBoundary)
        return THeaderKind::Os2;
    RefuseNotValid();
}

// The bytes of the file that the decoder may read: all of them, or for a file read
// from a stream its first bytes and those from the pixel data on, without the bytes
// between (no field lies there). Every read is checked against what is held, so no
// field or pixel is ever read past it; a read that would go past refuses the file as
// cut short.
class TFileBytes {
public:
    TFileBytes(const unsigned char* bytes, std::size_t size) : TFileBytes(bytes, size, size, nullptr, 0) {}

    // `head` holds the bytes from 0 on, `data` those from `dataAt` (not before the end of
    // the head) on.
    TFileBytes(const unsigned char* head, std::size_t headSize, std::uint64_t dataAt, const unsigned char* data,
               std::size_t dataSize)
        : head_(head), headSize_(headSize), dataAt_(dataAt), data_(data), dataSize_(dataSize)
    {
    }

    // Where the bytes held end: the end of the file, or as far as it was read.
    std::uint64_t Size() const { return dataAt_ + dataSize_; }

    // The `count` bytes from `at` on.
    const unsigned char* Span(std::uint64_t at, std::uint64_t count) const
    {
        if (at <= headSize_ && count <= headSize_ - at)
            return head_ + at;
        if (at >= dataAt_ && at - dataAt_ <= dataSize_ && count <= dataSize_ - (at - dataAt_))
            return data_ + (at - dataAt_);
        RefuseEndsEarly();
    }

    // The little-endian unsigned number in the `count` (1 to 4) bytes from `at` on.
    std::uint32_t Number(std::uint64_t at, unsigned count) const
    {
        const unsigned char* field = Span(at, count);
        std::uint32_t value = 0;
        for (unsigned i = count; i-- > 0;)
            value = (value << 8) | field[i];
        return value;
    }

private:
    const unsigned char* head_;
    std::uint64_t headSize_;
    std::uint64_t dataAt_;
    const unsigned char* data_;
    std::uint64_t dataSize_;
};

// Where direct colour keeps one channel in a pixel: a contiguous run of bits.
struct TChannel {
    std::uint32_t Mask = 0;
    unsigned Shift = 0;  // position of the lowest bit of the mask
    unsigned Bits = 0;   // width of the mask, 0 (the channel reads 0) to 32
};

// Refuses a mask whose bits are not contiguous or lie outside a pixel of `bitCount` bits.
TChannel MakeChannel(std::uint32_t mask, unsigned bitCount)
{
    const std::uint32_t lowestBit = mask & (~mask + 1);
    const bool contiguous = ((mask + lowestBit) & mask) == 0;
    const bool insidePixel = bitCount == 32 || (mask >> bitCount) == 0;
    if (!contiguous || !insidePixel)
        RefuseNotValid();
    TChannel channel;
    channel.Mask = mask;
    for (std::uint32_t rest = mask; rest != 0 && (rest & 1) == 0; rest >>= 1)
        ++channel.Shift;
    for (std::uint32_t rest = mask >> channel.Shift; (rest & 1) != 0; rest >>= 1)
        ++channel.Bits;
    return channel;
}

// The channel's value in 0..255: a wide channel keeps its top 8 bits, a narrow one
// repeats its bits downwards (5 bits abcde give abcdeabc) so that all ones read 255.
std::uint8_t ChannelValue(const TChannel& channel, std::uint32_t pixel)
{
    if (channel.Bits == 0)
        return 0;
    const std::uint32_t value = (pixel & channel.Mask) >> channel.Shift;
    if (channel.Bits >= 8)
        return static_cast<std::uint8_t>(value >> (channel.Bits - 8));
    const int bits = static_cast<int>(channel.Bits);
    std::uint32_t scaled = 0;
    for (int at = 8 - bits; at > -bits; at -= bits)
        scaled |= at >= 0 ? value << at : value >> -at;
    return static_cast<std::uint8_t>(scaled);
}

// What the headers say about the pixels, checked against the caps and the file's size.
struct TLayout {
    std::int32_t Width = 0;   // 1..MaxBmpSide
    std::int32_t Height = 0;  // 1..MaxBmpSide, Width * Height <= MaxBmpPixels
    bool TopDown = false;     // rows stored top first; never with run-length data
    unsigned BitCount = 0;    // 1, 4, 8, 16, 24 or 32
    std::uint32_t Compression = CompressionNone;  // None, Rle8 or Rle4; bit fields read as None
    TChannel Red, Green, Blue;                    // for 16, 24 and 32 bits
    // For up to 8 bits, 2^BitCount colours: an index past the file's palette reads as
    // its first colour, as it does in ImageMagick.
    std::vector<std::uint32_t> Palette;
    std::uint64_t DataOffset = 0;  // at or after the end of the header, masks and palette
};

bool BitCountFitsCompression(THeaderKind kind, std::uint32_t compression, unsigned bitCount)
{
    switch (compression) {
    case CompressionNone:
        return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
               bitCount == 32;
    case CompressionRle8:
        return bitCount == 8;
    case CompressionRle4:
        return bitCount == 4;
    case CompressionBitFields:
    case CompressionAlphaBitFields:
        return kind == THeaderKind::Windows && (bitCount == 16 || bitCount == 32);
    default:  // JPEG, PNG, OS/2 RLE24 and unknown codes
        return false;
    }
}

// Every bitmap starts with "BM".
void RequireSignature(const TFileBytes& file)
{
    if (file.Size() < 2 || file.Number(0, 2) != ('B' | 'M' << 8))
        RefuseNotValid();
}

TLayout ReadLayout(const TFileBytes& file)
{
    RequireSignature(file);
    const std::uint64_t dataOffset = file.Number(10, 4);
    const std::uint32_t headerSize = file.Number(FileHeaderSize, 4);
    const THeaderKind kind = ClassifyHeader(headerSize);
    file.Span(FileHeaderSize, headerSize);  // the whole header, before any of its fields

    // A field of the header, at `at` bytes into it; 0 where a short OS/2 header ends first.
    const auto field = [&](std::uint32_t at, unsigned count) -> std::uint32_t {
        return at + count <= headerSize ? file.Number(FileHeaderSize + at, count) : 0;
    };
    const bool core = kind == THeaderKind::Core;
    // Windows sizes are signed, a negative height meaning rows stored top first.
    const auto signedField = [&](std::uint32_t at) -> std::int64_t {
        return static_cast<std::int32_t>(field(at, 4));
    };
    const std::int64_t width = core ? field(4, 2) : signedField(4);
    std::int64_t height = core ? field(6, 2) : signedField(8);
    const unsigned planes = core ? field(8, 2) : field(12, 2);
    const unsigned bitCount = core ? field(10, 2) : field(14, 2);
    const std::uint32_t compression = core ? CompressionNone : field(16, 4);
    const std::uint32_t colorsUsed = core ? 0 : field(32, 4);

    if (planes != 1 || !BitCountFitsCompression(kind, compression, bitCount))
        RefuseNotValid();
    const bool runLength = compression == CompressionRle8 || compression == CompressionRle4;
    if (width < 1 || height == 0 || (height < 0 && runLength))
        RefuseNotValid();
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width > MaxBmpSide || height > MaxBmpSide || width * height > MaxBmpPixels)
        RefuseNotValid();

    TLayout layout;
    layout.Width = static_cast<std::int32_t>(width);
    layout.Height = static_cast<std::int32_t>(height);
    layout.TopDown = topDown;
    layout.BitCount = bitCount;
    layout.Compression = runLength ? compression : CompressionNone;

    // Where the bytes after the header (masks, palette) end.
    std::uint64_t tableEnd = FileHeaderSize + headerSize;
    if (bitCount > 8) {
        const std::uint32_t* defaults = bitCount == 16 ? DefaultMasks16 : DefaultMasks24And32;
        std::uint32_t masks[3] = {defaults[0], defaults[1], defaults[2]};
        if (compression == CompressionBitFields || compression == CompressionAlphaBitFields) {
            // From V2 on the header holds the masks; a 40-byte one is followed by them.
            const bool inHeader = headerSize >= 52;
            const std::uint64_t masksAt = inHeader ? FileHeaderSize + 40 : tableEnd;
            for (int i = 0; i < 3; ++i)
                masks[i] = file.Number(masksAt + 4 * i, 4);
            if (!inHeader)
                tableEnd += compression == CompressionAlphaBitFields ? 16 : 12;
        }
        layout.Red = MakeChannel(masks[0], bitCount);
        layout.Green = MakeChannel(masks[1], bitCount);
        layout.Blue = MakeChannel(masks[2], bitCount);
    } else {
        const std::uint64_t capacity = std::uint64_t{1} << bitCount;
        const unsigned entrySize = core ? 3 : 4;
        // An OS/2 1.x palette has no count of its own; it is as long as the data offset
        // leaves room for.
        std::uint64_t count = colorsUsed == 0 ? capacity : colorsUsed;
        if (core)
            count = dataOffset > tableEnd ? std::min(capacity, (dataOffset - tableEnd) / entrySize) : 0;
        if (count == 0 || count > capacity)
            RefuseNotValid();
        const unsigned char* entries = file.Span(tableEnd, count * entrySize);
        layout.Palette.assign(capacity, RgbColor(entries[2], entries[1], entries[0]));
        for (std::uint64_t i = 1; i < count; ++i) {
            const unsigned char* entry = entries + i * entrySize;
            layout.Palette[i] = RgbColor(entry[2], entry[1], entry[0]);
        }
        tableEnd += count * entrySize;
    }
    if (dataOffset < tableEnd)
        RefuseNotValid();
    layout.DataOffset = dataOffset;
    return layout;
}

// Bytes of a stored row: its pixels padded to a multiple of 4 bytes.
std::uint64_t RowStride(const TLayout& layout)
{
    return (static_cast<std::uint64_t>(layout.Width) * layout.BitCount + 31) / 32 * 4;
}

// Where the pixel data can end at the most. An uncompressed array ends with its last
// row. Run-length data never goes past the padded width of a row and returns to the
// left only at an end of line, of which there are at most `height`: the escapes that go
// along a row cover at most height + 1 padded rows at up to 4 bytes a pixel (a move by
// one; a run takes 2 bytes for one pixel or more), those that go up at most `height`
// rows at up to 4 bytes each (a move; an end of line takes 2), and the last escape takes
// up to 4 (an end of bitmap, or a move that is refused). Only a move by nothing, which
// no encoder writes, takes bytes without moving on.
std::uint64_t PixelDataEnd(const TLayout& layout)
{
    const std::uint64_t height = static_cast<std::uint64_t>(layout.Height);
    if (layout.Compression == CompressionNone)
        return layout.DataOffset + RowStride(layout) * height;
    const std::uint64_t paddedWidth = RowStride(layout) * 8 / layout.BitCount;
    return layout.DataOffset + 4 * paddedWidth * (height + 1) + 4 * height + 4;
}

// Row `storedRow` of the pixel array (0 = the first one in the file) in the picture.
std::uint32_t* PictureRow(TPicture& picture, const TLayout& layout, std::int64_t storedRow)
{
    const std::int64_t y = layout.TopDown ? storedRow : layout.Height - 1 - storedRow;
    return picture.Data() + y * layout.Width;
}

// 1, 4 or 8 bits a pixel, high bits first, through the palette.
void DecodeIndexedRow(const unsigned char* source, std::uint32_t* target, const TLayout& layout)
{
    const unsigned bits = layout.BitCount;
    const unsigned perByte = 8 / bits;
    const unsigned indexMask = (1u << bits) - 1;
    for (std::int32_t x = 0; x < layout.Width; ++x) {
        const unsigned shift = 8 - bits * (x % perByte + 1);
        target[x] = layout.Palette[(source[x / perByte] >> shift) & indexMask];
    }
}

// 2, 3 or 4 little-endian bytes a pixel, split by the channel masks.
void DecodeDirectRow(const unsigned char* source, std::uint32_t* target, const TLayout& layout)
{
    const unsigned bytesPerPixel = layout.BitCount / 8;
    for (std::int32_t x = 0; x < layout.Width; ++x, source += bytesPerPixel) {
        std::uint32_t pixel = 0;
        for (unsigned i = bytesPerPixel; i-- > 0;)
            pixel = (pixel << 8) | source[i];
        target[x] = RgbColor(ChannelValue(layout.Red, pixel), ChannelValue(layout.Green, pixel),
                             ChannelValue(layout.Blue, pixel));
    }
}

TPicture DecodeUncompressed(const TFileBytes& file, const TLayout& layout)
{
    const std::uint64_t stride = RowStride(layout);
    const unsigned char* pixels = file.Span(layout.DataOffset, stride * static_cast<std::uint64_t>(layout.Height));
    TPicture picture(layout.Width, layout.Height);
    for (std::int64_t row = 0; row < layout.Height; ++row) {
        const unsigned char* source = pixels + row * stride;
        std::uint32_t* target = PictureRow(picture, layout, row);
        if (layout.BitCount <= 8)
            DecodeIndexedRow(source, target, layout);
        else
            DecodeDirectRow(source, target, layout);
    }
    return picture;
}

// Pixel `i` of an RLE4 run, whose bytes hold two indices each, high nibble first.
unsigned Nibble(unsigned byte, unsigned i)
{
    return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

// RLE8 and RLE4, rows bottom first. A pixel no run writes keeps the first palette
// colour, as in ImageMagick. Data that ends before its end-of-bitmap mark is refused as
// cut short.
//
// ImageMagick's encoder writes the padding of each row (to a multiple of 4 bytes, as in
// an uncompressed row) as one more run, so a row takes runs and moves up to its padded
// width and the padding's pixels are dropped; past that, or past the top row, the file
// is refused.
TPicture DecodeRunLength(const TFileBytes& file, const TLayout& layout)
{
    const std::int64_t width = layout.Width;
    const std::int64_t height = layout.Height;
    const std::uint64_t dataBytes = file.Size() > layout.DataOffset ? file.Size() - layout.DataOffset : 0;
    if (width * height > SparseRunLengthPixels &&
        static_cast<std::uint64_t>(width * height) > dataBytes * MaxPixelsPerRunLengthByte)
        RefuseEndsEarly();

    const bool fourBit = layout.Compression == CompressionRle4;
    const auto paddedWidth = static_cast<std::int64_t>(RowStride(layout) * 8 / layout.BitCount);
    TPicture picture(layout.Width, layout.Height, layout.Palette[0]);
    std::uint64_t at = layout.DataOffset;
    std::int64_t x = 0;
    std::int64_t row = 0;  // counted from the bottom, as stored
    const auto requireRoom = [&](unsigned count) {
        if (row >= height || x + count > paddedWidth)
            RefuseNotValid();
    };
    const auto draw = [&](unsigned count, auto indexOf) {
        const std::int64_t visible = std::min<std::int64_t>(count, width - x);
        if (visible > 0) {
            std::uint32_t* target = PictureRow(picture, layout, row) + x;
            for (unsigned i = 0; i < visible; ++i)
                target[i] = layout.Palette[indexOf(i)];
        }
        x += count;
    };
    for (;;) {
        const unsigned char* pair = file.Span(at, 2);
        at += 2;
        const unsigned count = pair[0];
        const unsigned code = pair[1];
        if (count > 0) {
            // One index repeated; for RLE4 two, alternating.
            requireRoom(count);
            draw(count, [&](unsigned i) { return fourBit ? Nibble(code, i) : code; });
        } else if (code == RunLengthEndOfLine) {
            x = 0;
            if (++row > height)
                RefuseNotValid();
        } else if (code == RunLengthEndOfBitmap) {
            return picture;
        } else if (code == RunLengthDelta) {
            const unsigned char* move = file.Span(at, 2);
            at += 2;
            x += move[0];
            row += move[1];
            if (x > paddedWidth || row > height)
                RefuseNotValid();
        } else {
            requireRoom(code);
            const std::uint64_t bytes = fourBit ? (code + 1) / 2 : code;
            const std::uint64_t padded = bytes + bytes % 2;  // runs end on a 16-bit boundary
            const unsigned char* indices = file.Span(at, padded);
            at += padded;
            draw(code, [&](unsigned i) { return fourBit ? Nibble(indices[i / 2], i) : indices[i]; });
        }
    }
}

TPicture DecodePixels(const TFileBytes& file, const TLayout& layout)
{
    if (layout.Compression == CompressionNone)
        return DecodeUncompressed(file, layout);
    return DecodeRunLength(file, layout);
}

} // namespace

std::string CannotOpenFileMessage(const std::string& fileName)
{
    return "Cannot open file " + fileName;
}

TPicture LoadBmpFile(const std::string& fileName)
{
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty())
        throw TPictureError(CannotOpenFileMessage(fileName));
    return ReadBmpFromDescriptor(file.Descriptor.Get(), fileName);
}

TPicture ReadBmpFromDescriptor(int descriptor, const std::string& nameForMessages,
                               std::vector<unsigned char> alreadyRead)
{
    // Whether more may follow what was read.
    const auto read = [&](std::vector<unsigned char>& bytes, std::uint64_t size) {
        const TReadOutcome outcome = ReadUpTo(descriptor, bytes, static_cast<std::size_t>(size));
        if (outcome.Error != 0)
            throw TPictureError(CannotOpenFileMessage(nameForMessages));
        return !outcome.Ended;
    };
    std::vector<unsigned char> head = std::move(alreadyRead);
    bool more = read(head, 2);
    RequireSignature(TFileBytes(head.data(), head.size()));
    more = more && read(head, MaxHeadBytes);
    if (!more)  // the whole file is in memory
        return DecodeBmp(head.data(), head.size());

    const TLayout layout = ReadLayout(TFileBytes(head.data(), head.size()));
    const std::uint64_t end = PixelDataEnd(layout);
    if (layout.DataOffset <= head.size()) {
        read(head, end);
        return DecodePixels(TFileBytes(head.data(), head.size()), layout);
    }
    std::vector<unsigned char> data;
    const TReadOutcome skipped = SkipBytes(descriptor, layout.DataOffset - head.size());
    if (skipped.Error != 0)
        throw TPictureError(CannotOpenFileMessage(nameForMessages));
    if (!skipped.Ended)
        read(data, end - layout.DataOffset);
    return DecodePixels(TFileBytes(head.data(), head.size(), layout.DataOffset, data.data(), data.size()), layout);
}

TPicture DecodeBmp(const unsigned char* bytes, std::size_t size)
{
    const TFileBytes file(bytes, size);
    return DecodePixels(file, ReadLayout(file));
}
