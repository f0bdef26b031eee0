/*
 * Tests that PNG, JPEG, PNM and BMP bytes become the right 8-bit grey frame, or are refused with a
 * TFrameFileError whose text is known. Most inputs are made in memory: a synthetic wagon picture
 * goes through cv::imencode, or through hand-driven libpng and libjpeg encoders for the variants
 * that imencode does not write, and the result is compared with OpenCV's decoding of the same
 * bytes. Further helpers patch or forge headers, so that files lie about their size, stop early or
 * carry damage. The last tests go through files, pipes and sockets, taking DecodeFrame of the same
 * bytes as the reference and counting the bytes read. The pictures and the random damage come from
 * fixed seeds, so a failure repeats.
 */
#include "reader/FrameFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BytesRead.h"
#include "CommandTest.h"
#include "fuzz/JpegScanBomb.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// The macro must expand to a string literal, since it is handed straight to fs::path. The two
// bitmap tests walk the subfolders "g" and "b" below it.
const fs::path BmpData = fs::path(RAILNUM_TEST_DATA_DIR) / "bmp";

// A string literal passed here becomes a std::string first, and that conversion stops at the first
// zero byte. Where a zero has to reach the decoder, the cases add it as a separate character, as
// in std::string("P5 2 1 15\n") + '\x00'.
TBytes Bytes(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

// What DecodeFrame says of the bytes: "" when it decodes them.
std::string Refusal(const TBytes& bytes)
{
    // The frame itself is dropped. Only TFrameFileError is caught, so an exception of another type
    // leaves the helper and fails the test that called it.
    try {
        DecodeFrame(bytes);
        return "";
    } catch (const TFrameFileError& error) {
        return error.what();
    }
}

// The counterpart of Refusal for a file on disk, so it also returns the messages about opening the
// file and about its size, which DecodeFrame on bytes cannot give.
std::string LoadRefusal(const std::string& fileName)
{
    try {
        LoadFrame(fileName);
        return "";
    } catch (const TFrameFileError& error) {
        return error.what();
    }
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A wagon side as a track-side camera sees it (BGR): a brown body lit more on one side,
// ribs, a light number painted on it, sensor noise, a little blur.
cv::Mat WagonSide(int width, int height)
{
    // The channels are in OpenCV's order, blue first. Helpers that feed libpng or libjpeg have to
    // turn them round to red first.
    cv::Mat side(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The factor runs from 0.7 at the left edge to 1.2 at the right, so the body's red of
            // 120 goes from 84 to 144. The maximum with 1 prevents a division by zero when the
            // picture is one pixel wide.
            const double light = 0.7 + 0.5 * x / std::max(1, width - 1);
            // A rib takes 3 columns out of every 23: x = 0..2, 23..25, 46..48 and so on.
            const bool rib = x % 23 < 3;
            side.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<std::uint8_t>(45 * light),
                                                 cv::saturate_cast<std::uint8_t>((rib ? 50 : 70) * light),
                                                 cv::saturate_cast<std::uint8_t>((rib ? 90 : 120) * light));
        }
    // Position, size and thickness follow the picture's dimensions, so the number fits small and
    // large pictures alike. The thickness stays at 1 or more because height / 25 is 0 below 25
    // rows.
    cv::putText(side, "66730565", cv::Point(width / 12, height * 2 / 3), cv::FONT_HERSHEY_SIMPLEX,
                height / 60.0, cv::Scalar(215, 225, 230), std::max(1, height / 25), cv::LINE_AA);
    cv::Mat noise(height, width, CV_8UC3);
    // The fixed seed makes two calls with the same size return the same picture, so expected
    // values do not change from run to run.
    cv::RNG random(66730565);
    random.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(6));
    cv::Mat signedSide;
    // The sum is formed in signed 16 bits, where two 8-bit values cannot overflow. The conversion
    // back to 8 bits then clips it to 0..255.
    side.convertTo(signedSide, CV_16SC3);
    cv::Mat signedNoise;
    noise.convertTo(signedNoise, CV_16SC3);
    cv::add(signedSide, signedNoise, signedSide);
    signedSide.convertTo(side, CV_8UC3);
    cv::GaussianBlur(side, side, cv::Size(3, 3), 0.6);
    return side;
}

// The same side with 16-bit samples whose low bytes vary, so that rounding them shows.
cv::Mat Deepened(const cv::Mat& side)
{
    cv::Mat deep;
    // Multiplying by 256 leaves every low byte 0, which leaves room for the offset added below.
    // The largest result is 255 * 256 + 255 = 65535, so the addition never wraps.
    side.convertTo(deep, CV_16U, 256);
    // Here x counts samples, not pixels, so neighbouring channels get different low bytes. In row
    // 0 the offsets start 0, 37, 74, and sample 7 gets 259 % 256 = 3.
    for (int y = 0; y < deep.rows; ++y)
        for (int x = 0; x < deep.cols * deep.channels(); ++x)
            deep.ptr<std::uint16_t>(y)[x] += static_cast<std::uint16_t>((x * 37 + y * 101) % 256);
    return deep;
}

// An alpha channel that varies across the frame.
cv::Mat WithAlpha(const cv::Mat& side)
{
    cv::Mat withAlpha;
    // The source may have one channel or three; the conversion code has to match, or cvtColor
    // throws.
    cv::cvtColor(side, withAlpha, side.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
    // Alpha rises from 0 in the first column to 255 in the last. At a width of 161, column 80 gets
    // 80 * 255 / 160 = 127. A decoder that blended by alpha instead of dropping it would show a
    // difference over most of the frame.
    for (int y = 0; y < withAlpha.rows; ++y)
        for (int x = 0; x < withAlpha.cols; ++x)
            withAlpha.at<cv::Vec4b>(y, x)[3] = static_cast<std::uint8_t>((x * 255) / std::max(1, withAlpha.cols - 1));
    return withAlpha;
}

// How OpenCV's decoder reads the file, made grey: 16 bits scaled to 8 with rounding,
// alpha dropped, colour through cvtColor.
cv::Mat OpenCvGrey(const TBytes& bytes, int flags = cv::IMREAD_UNCHANGED)
{
    // imdecode returns an empty matrix for a file it cannot read. That matrix falls through to the
    // default case below and comes back empty, which ExpectAsOpenCvDecodes checks for.
    cv::Mat decoded = cv::imdecode(bytes, flags);
    // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit range.
    // Dividing by 256 or keeping the high byte would round differently.
    if (decoded.depth() == CV_16U)
        decoded.convertTo(decoded, CV_8U, 1.0 / 257);
    cv::Mat grey;
    switch (decoded.channels()) {
    case 3: cv::cvtColor(decoded, grey, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(decoded, grey, cv::COLOR_BGRA2GRAY); break;
    // A picture with one channel is taken as it is. This is also the path of IMREAD_GRAYSCALE,
    // where the decoder has made the grey levels itself.
    default: grey = decoded; break;
    }
    return grey;
}

// The largest difference of two grey frames of one size; -1 when they cannot be compared.
double LargestDifference(const cv::Mat& a, const cv::Mat& b)
{
    // A wrong type or size gives -1 and not a large number, so a caller that expects exactly 0, or
    // at least 0, fails on a mismatch as well as on a wrong pixel.
    if (a.type() != CV_8UC1 || b.type() != CV_8UC1 || a.size() != b.size())
        return -1;
    return cv::norm(a, b, cv::NORM_INF);
}

// The extension, with its dot, picks the codec. A failed encoding is recorded without stopping the
// test, and the bytes are returned whatever they hold, so users of the result may meet an empty
// vector.
TBytes Encoded(const std::string& extension, const cv::Mat& picture, const std::vector<int>& parameters = {})
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes, parameters)) << extension;
    return bytes;
}

// ---- PNG files of the kinds cv::imencode does not write ---------------------------

struct TPngLayout {
    // One of libpng's PNG_COLOR_TYPE_ constants. It decides in EncodePng how many samples a pixel
    // has.
    int colorType;
    // Bits per sample, or per palette index for a palette file. PNG allows only certain depths
    // with each colour type: RGB and the types with alpha take 8 or 16, a palette at most 8.
    int depth;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk
};

// The side in the layout's samples: grey levels cut to the depth, palette indices into
// a palette of assorted colours, 16-bit samples with varying low bytes.
TBytes EncodePng(const cv::Mat& side, const TPngLayout& layout)
{
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    const bool deep = layout.depth == 16;
    // Grey and palette files keep this 1: a palette pixel is a single index, whatever colours it
    // stands for.
    int channels = 1;
    switch (layout.colorType) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
    }
    const cv::Mat deepSide = Deepened(side);
    const cv::Mat deepGrey = Deepened(grey);
    // Each sample takes a whole byte here, or two at 16 bits, even at depths below 8. libpng packs
    // the small ones later, because of png_set_packing.
    std::vector<std::vector<png_byte>> rows(side.rows);
    for (int y = 0; y < side.rows; ++y)
        for (int x = 0; x < side.cols; ++x)
            for (int c = 0; c < channels; ++c) {
                unsigned sample = 0;
                const bool alpha = (channels == 2 && c == 1) || (channels == 4 && c == 3);
                // Dividing by the width and not by width - 1 keeps alpha just short of opaque: at
                // a width of 161 the last column gets 160 * 255 / 161 = 253.
                if (alpha)
                    sample = deep ? x * 65535u / side.cols : x * 255u / side.cols;
                else if (channels >= 3)
                    sample = deep ? deepSide.at<cv::Vec3w>(y, x)[2 - c] : side.at<cv::Vec3b>(y, x)[2 - c];
                else
                    sample = deep ? deepGrey.at<std::uint16_t>(y, x)
                                  : grey.at<std::uint8_t>(y, x) >> (8 - layout.depth);
                // PNG stores 16-bit samples with the high byte first. The push after this one then
                // adds the low byte, or the whole sample at 8 bits and below.
                if (deep)
                    rows[y].push_back(static_cast<png_byte>(sample >> 8));
                rows[y].push_back(static_cast<png_byte>(sample));
            }

    TBytes bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns a value
    // other than 0. The test is marked as failed and an empty vector returned, which
    // ExpectAsOpenCvDecodes stops at.
    if (setjmp(png_jmpbuf(png)) != 0) {
        ADD_FAILURE() << "libpng could not write the test file";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng hands over the file piece by piece. The address of `bytes` travels as the I/O
    // pointer, which the callback, having no captures, reads back from the writer.
    png_set_write_fn(
        png, &bytes,
        [](png_structp writer, png_bytep data, png_size_t count) {
            auto& out = *static_cast<TBytes*>(png_get_io_ptr(writer));
            out.insert(out.end(), data, data + count);
        },
        nullptr);
    // The header comes first because the palette, the transparency and the row layout all depend
    // on its colour type and depth.
    png_set_IHDR(png, info, side.cols, side.rows, layout.depth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        // There is an entry for each index the depth can express, so no pixel points outside the
        // palette. At depth 1, entry 0 is (0, 0, 17) and entry 1 is (255, 91, 70): red spans the
        // full range while green and blue jump about, so a wrong index shows in the grey level.
        for (int i = 0; i < (1 << layout.depth); ++i) {
            palette.push_back({static_cast<png_byte>(i * 255 / ((1 << layout.depth) - 1)),
                               static_cast<png_byte>((i * 91) % 256), static_cast<png_byte>((i * 53 + 17) % 256)});
            // Alpha falls by one per entry, from an opaque entry 0. The values are collected in
            // every case but written only when the layout asks for transparency.
            alphas.push_back(static_cast<png_byte>(255 - i));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (layout.transparency)
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else if (layout.transparency) {
        // Without a palette, tRNS names one sample value that counts as transparent. libpng takes
        // the grey field or the three colour fields according to the colour type, so both are
        // filled in.
        png_color_16 transparent{};
        transparent.gray = 3;
        transparent.red = transparent.green = transparent.blue = 3;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    png_write_info(png, info);
    // Tells libpng that the rows hold one sample per byte and must be packed, eight pixels to a
    // byte at depth 1. It has to be set before the rows are written.
    if (layout.depth < 8)
        png_set_packing(png);
    std::vector<png_bytep> rowPointers;
    for (std::vector<png_byte>& row : rows)
        rowPointers.push_back(row.data());
    // Takes the whole picture at once, so libpng runs the seven Adam7 passes itself and interlaced
    // layouts need no code of their own here.
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A PNG chunk with its length and checksum.
TBytes PngChunk(const char* type, const TBytes& data)
{
    TBytes chunk;
    // PNG numbers are 32 bits with the most significant byte first: 13 is written as 00 00 00 0D.
    const auto putNumber = [&](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    putNumber(static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence the start at offset 4
    // and the 4 added to the size. For an empty chunk such as IEND it covers the four letters
    // alone.
    putNumber(static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()))));
    return chunk;
}

// A PNG file whose header claims these dimensions (8-bit grey), with `idat` as its data.
TBytes PngClaiming(std::uint32_t width, std::uint32_t height, int depth, const TBytes& idat)
{
    TBytes header;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(static_cast<std::uint8_t>(value >> shift));
    // After the dimensions come depth, colour type 0 (grey), compression, filter and interlace
    // methods, all 0, which makes the 13 bytes of an IHDR. The depth is not checked, so a test can
    // ask for one that PNG does not have.
    header.insert(header.end(), {static_cast<std::uint8_t>(depth), 0, 0, 0, 0});
    TBytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Each chunk gets a valid checksum, so a decoder cannot refuse the file for that and has to
    // judge the claimed dimensions or the missing pixels.
    for (const TBytes& chunk : {PngChunk("IHDR", header), PngChunk("IDAT", idat), PngChunk("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

// ---- JPEG files of the kinds cv::imencode does not write --------------------------

struct TJpegLayout {
    J_COLOR_SPACE given;   // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK samples
    J_COLOR_SPACE stored;  // as the file keeps them
    int lumaSampling = 1;  // horizontal and vertical sampling of the first component
    bool progressive = false;
    bool arithmetic = false;
    int quality = 90;
};

// CMYK as Adobe stores it, inverted (255: no ink), holding the side's colours.
std::vector<JSAMPLE> AdobeCmyk(const cv::Mat& side, int y)
{
    std::vector<JSAMPLE> row;
    for (int x = 0; x < side.cols; ++x) {
        const cv::Vec3b bgr = side.at<cv::Vec3b>(y, x);
        // The largest of the three channels becomes the inverted black, and the colours are scaled
        // up to make good for it. For blue 45, green 70, red 120 the black is 120 and the row gets
        // 120 * 255 / 120 = 255, then 148, then 95, then 120. Multiplying by 120 / 255 gives the
        // colours back, to within rounding.
        const unsigned black = std::max({bgr[0], bgr[1], bgr[2]});  // inverted: 255 - ink
        // Counting down from 2 turns blue-green-red into red, green, blue, which are the inverted
        // cyan, magenta and yellow. A black pixel is stored as zeros, which avoids a division by
        // zero.
        for (int c = 2; c >= 0; --c)
            row.push_back(static_cast<JSAMPLE>(black == 0 ? 0 : bgr[c] * 255 / black));
        row.push_back(static_cast<JSAMPLE>(black));
    }
    return row;
}

// Drives libjpeg by hand, in an order that matters: describe the input, take the defaults, set the
// stored colour space, then override single settings, and only then start. A later step of the
// setup builds on the earlier ones and may overwrite them.
TBytes EncodeJpeg(const cv::Mat& side, const TJpegLayout& layout)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // a failure of the test's own encoder ends the test
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and enlarges it as needed. The buffer belongs to this function,
    // which has to free it once the bytes are copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = side.cols;
    info.image_height = side.rows;
    info.in_color_space = layout.given;
    info.input_components = layout.given == JCS_GRAYSCALE ? 1 : layout.given == JCS_RGB ? 3 : 4;
    // The defaults are derived from the input colour space, so that must be set before this call.
    jpeg_set_defaults(&info);
    // Sets up the components along with their sampling factors, so the sampling chosen by the
    // layout has to be written after it.
    jpeg_set_colorspace(&info, layout.stored);
    jpeg_set_quality(&info, layout.quality, TRUE);
    // Factors of 2 on the first component, with 1 on the chroma, give 4:2:0; factors of 1
    // throughout give 4:4:4.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = layout.lumaSampling;
    // In YCCK the fourth component is black. It keeps the same resolution as luma, and only the
    // two colour components are reduced.
    if (layout.stored == JCS_YCCK)
        info.comp_info[3].h_samp_factor = info.comp_info[3].v_samp_factor = layout.lumaSampling;
    info.arith_code = layout.arithmetic ? TRUE : FALSE;
    // The scan script depends on the number of components and on the stored colour space, so it is
    // made after both are settled.
    if (layout.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    cv::Mat rgb;
    cv::cvtColor(side, rgb, cv::COLOR_BGR2RGB);
    // jpeg_write_scanlines advances next_scanline, and that is what ends this loop.
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        // Declared outside the branch so that the samples `row` points to are still alive when the
        // line is written.
        std::vector<JSAMPLE> cmyk;
        JSAMPROW row = nullptr;
        if (layout.given == JCS_GRAYSCALE) {
            row = grey.ptr<JSAMPLE>(y);
        } else if (layout.given == JCS_RGB) {
            row = rgb.ptr<JSAMPLE>(y);
        } else {
            cmyk = AdobeCmyk(side, y);
            row = cmyk.data();
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The pointer and the size are final only after jpeg_finish_compress, as the buffer may have
    // moved while growing.
    TBytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// Where a JPEG's baseline or progressive frame header keeps its height.
std::size_t JpegFrameHeightAt(const TBytes& jpeg)
{
    // The search starts behind the two bytes of the start marker. From the frame marker, 2 bytes
    // of marker, 2 of segment length and 1 of sample precision come before the height, hence the
    // 5. The width follows in the next two bytes.
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2))
            return at + 5;
    ADD_FAILURE() << "no frame header";
    return 0;
}

// Works on its own copy of the file. The numbers are stored high byte first, height before width:
// 65000 becomes FD E8. JPEG headers carry no checksum, so nothing else needs to change for the
// claim to be read as genuine.
TBytes JpegClaiming(TBytes jpeg, std::uint16_t width, std::uint16_t height)
{
    const std::size_t at = JpegFrameHeightAt(jpeg);
    jpeg[at] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(height);
    jpeg[at + 2] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(width);
    return jpeg;
}

// Where the entropy-coded data of a JPEG's first scan starts.
std::size_t JpegScanDataAt(const TBytes& jpeg)
{
    // The segment length after the marker counts its own two bytes but not the marker's. With a
    // length of 00 0C the data starts at + 2 + 12, that is 14 bytes after the marker's first byte.
    for (std::size_t at = 2; at + 3 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA)
            return at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    ADD_FAILURE() << "no scan";
    return 0;
}

// One file to decode both ways. With the tolerance left at its default the two results must agree
// in every pixel.
struct TCodecCase {
    std::string name;
    TBytes file;
    double tolerance = 0;  // grey levels the two decodings may differ by
};

// The ASSERT macros return from this function only, so the first file that cannot be decoded ends
// the remaining cases of the list, while a mere difference in pixels lets them go on.
void ExpectAsOpenCvDecodes(const std::vector<TCodecCase>& cases, int flags)
{
    for (const TCodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        const cv::Mat reference = OpenCvGrey(c.file, flags);
        ASSERT_FALSE(reference.empty());
        cv::Mat frame;
        ASSERT_NO_THROW(frame = DecodeFrame(c.file));
        const double difference = LargestDifference(frame, reference);
        // A difference of -1 means that type or size is wrong. It would pass the tolerance check
        // below, so it is caught here, with the frame's shape in the message.
        EXPECT_GE(difference, 0) << frame.cols << " x " << frame.rows << " type " << frame.type();
        EXPECT_LE(difference, c.tolerance);
    }
}

TEST(DecodeFrame, ReadsPngOfEveryKindAsOpenCvDoes)
{
    // The odd width makes packed rows end inside a byte: 161 pixels take 20 bytes and 1 bit at
    // depth 1, and 80 bytes and a half at depth 4.
    const cv::Mat side = WagonSide(161, 67);
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    std::vector<TCodecCase> cases = {
        {"grey", Encoded(".png", grey)},
        {"colour", Encoded(".png", side)},
        {"colour, alpha", Encoded(".png", WithAlpha(side))},
        {"grey, 16 bits", Encoded(".png", Deepened(grey))},
        {"colour, 16 bits", Encoded(".png", Deepened(side))},
        {"colour, alpha, 16 bits", Encoded(".png", Deepened(WithAlpha(side)))},
        {"stored", Encoded(".png", side, {cv::IMWRITE_PNG_COMPRESSION, 0})},
        {"best compression", Encoded(".png", side, {cv::IMWRITE_PNG_COMPRESSION, 9})},
        {"Huffman only", Encoded(".png", side, {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_HUFFMAN_ONLY})},
        {"fixed codes", Encoded(".png", side, {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FIXED})},
        {"bilevel", Encoded(".png", grey, {cv::IMWRITE_PNG_BILEVEL, 1})},
        {"one pixel", Encoded(".png", side(cv::Rect(0, 0, 1, 1)))},
        {"one row", Encoded(".png", side.row(30))},
    };
    // The layouts are aggregates in the order colour type, depth, interlaced, transparency; what
    // is left out stays false.
    struct Layout {
        const char* name;
        TPngLayout layout;
    } const layouts[] = {
        {"grey, 1 bit", {PNG_COLOR_TYPE_GRAY, 1}},
        {"grey, 2 bits", {PNG_COLOR_TYPE_GRAY, 2}},
        {"grey, 4 bits, interlaced", {PNG_COLOR_TYPE_GRAY, 4, true}},
        {"grey, transparent level", {PNG_COLOR_TYPE_GRAY, 8, false, true}},
        {"grey and alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}},
        {"grey and alpha, 16 bits, interlaced", {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true}},
        {"colour, interlaced", {PNG_COLOR_TYPE_RGB, 8, true}},
        {"colour, 16 bits, interlaced, transparent colour", {PNG_COLOR_TYPE_RGB, 16, true, true}},
        {"colour and alpha, interlaced", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true}},
        {"palette, 1 bit", {PNG_COLOR_TYPE_PALETTE, 1}},
        {"palette, 2 bits", {PNG_COLOR_TYPE_PALETTE, 2}},
        {"palette, 4 bits, transparency", {PNG_COLOR_TYPE_PALETTE, 4, false, true}},
        {"palette, 8 bits, interlaced, transparency", {PNG_COLOR_TYPE_PALETTE, 8, true, true}},
    };
    for (const Layout& layout : layouts)
        cases.push_back({layout.name, EncodePng(side, layout.layout)});
    // Unchanged, so OpenCV keeps alpha and 16-bit samples, and OpenCvGrey does the reduction to
    // grey itself, in the way DecodeFrame is expected to.
    ExpectAsOpenCvDecodes(cases, cv::IMREAD_UNCHANGED);
}

// The grey levels are libjpeg's own for a YCbCr file, as OpenCV asks for them; CMYK is
// converted by each its own way, rounded differently.
TEST(DecodeFrame, ReadsJpegOfEveryKindAsOpenCvDoes)
{
    const cv::Mat side = WagonSide(161, 67);
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    // These cases leave the tolerance at 0: however lossy the quality, both decoders read the same
    // coefficients and have to end at the same levels.
    std::vector<TCodecCase> cases = {
        {"quality 95", Encoded(".jpg", side)},
        {"quality 5", Encoded(".jpg", side, {cv::IMWRITE_JPEG_QUALITY, 5})},
        {"quality 100", Encoded(".jpg", side, {cv::IMWRITE_JPEG_QUALITY, 100})},
        {"grey", Encoded(".jpg", grey)},
        {"progressive", Encoded(".jpg", side, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"optimised codes", Encoded(".jpg", side, {cv::IMWRITE_JPEG_OPTIMIZE, 1})},
        {"restart markers", Encoded(".jpg", side, {cv::IMWRITE_JPEG_RST_INTERVAL, 3})},
        {"one pixel", Encoded(".jpg", side(cv::Rect(5, 5, 1, 1)))},
        {"odd size", Encoded(".jpg", side(cv::Rect(3, 1, 17, 9)))},
    };
    // The layout's fields are given samples, stored colour space, luma sampling, progressive and
    // arithmetic. The last number is the tolerance, 2 grey levels for the two CMYK kinds and 0 for
    // the others.
    struct Layout {
        const char* name;
        TJpegLayout layout;
        double tolerance;
    } const layouts[] = {
        {"4:4:4", {JCS_RGB, JCS_YCbCr, 1}, 0},
        {"4:2:0, progressive", {JCS_RGB, JCS_YCbCr, 2, true}, 0},
        {"stored as RGB", {JCS_RGB, JCS_RGB, 1}, 0},
        {"grey, arithmetic coding", {JCS_GRAYSCALE, JCS_GRAYSCALE, 1, false, true}, 0},
        {"4:2:0, progressive, arithmetic coding", {JCS_RGB, JCS_YCbCr, 2, true, true}, 0},
        {"CMYK", {JCS_CMYK, JCS_CMYK, 1}, 2},
        {"YCCK, 4:2:0, progressive", {JCS_CMYK, JCS_YCCK, 2, true}, 2},
    };
    for (const Layout& layout : layouts)
        cases.push_back({layout.name, EncodeJpeg(side, layout.layout), layout.tolerance});
    ExpectAsOpenCvDecodes(cases, cv::IMREAD_GRAYSCALE);
}

TEST(DecodeFrame, ReadsPgmAndPpmAsOpenCvDoes)
{
    const cv::Mat side = WagonSide(97, 41);
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    // Turning the binary option off makes OpenCV write the samples as decimal text, which gives P2
    // and P3 in place of P5 and P6.
    const std::vector<int> plain = {cv::IMWRITE_PXM_BINARY, 0};
    ExpectAsOpenCvDecodes(
        {
            {"P5", Encoded(".pgm", grey)},
            {"P6", Encoded(".ppm", side)},
            {"P5, 16 bits", Encoded(".pgm", Deepened(grey))},
            {"P6, 16 bits", Encoded(".ppm", Deepened(side))},
            {"P2", Encoded(".pgm", grey, plain)},
            {"P3", Encoded(".ppm", side, plain)},
            {"P3, 16 bits", Encoded(".ppm", Deepened(side), plain)},
        },
        cv::IMREAD_UNCHANGED);
}

// Samples of any maximum are scaled to 0..255 with rounding; the header may hold
// comments; what follows the last sample (a second picture) is left.
TEST(DecodeFrame, ReadsPnmHeadersAndMaximaOfEveryKind)
{
    // Expected pixels follow from value * 255 / maximum, rounded: with a maximum of 1000, 500
    // gives 127.5 and so 128, 999 gives 255 and 250 gives 64. Above a maximum of 255 a binary
    // sample takes two bytes, so 01 F4 is 500 and again 128. In the colour case pure red becomes
    // 0.299 * 255 = 76 and pure blue 0.114 * 255 = 29.
    struct Case {
        const char* name;
        std::string file;
        int width;
        std::vector<std::uint8_t> pixels;
    } const cases[] = {
        {"plain, maximum 1000, comments", "P2\n# made by hand\n3 # width\n2\n1000\n0 500 1000\n1 999\t250\n", 3,
         {0, 128, 255, 0, 255, 64}},
        {"binary, maximum 15", std::string("P5 2 1 15\n") + '\x00' + '\x0F', 2, {0, 255}},
        {"binary, maximum 1000, big-endian", std::string("P5 1 1 1000\r") + '\x01' + '\xF4', 1, {128}},
        {"plain colour", "P3 2 1 255  255 0 0  0 0 255", 2, {76, 29}},
        {"followed by another", std::string("P5 1 1 255\n") + '\x07' + "P5 1 1 255\n\x09", 1, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat frame;
        ASSERT_NO_THROW(frame = DecodeFrame(Bytes(c.file)));
        ASSERT_EQ(frame.cols, c.width);
        // With the width already checked, the pixel count settles the height too: six pixels at
        // width 3 mean two rows.
        ASSERT_EQ(frame.total(), c.pixels.size());
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin<std::uint8_t>(), frame.end<std::uint8_t>()), c.pixels);
    }
}

// ImageMagick's decodings of the suite's bitmaps, as PPM beside them: the two decoders
// must agree on every pixel.
TEST(DecodeFrame, ReadsTheBmpSuiteAsImageMagickDoes)
{
    int compared = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(BmpData / "g")) {
        if (entry.path().extension() != ".bmp")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        fs::path reference = entry.path();
        reference.replace_extension(".ppm");
        cv::Mat frame;
        ASSERT_NO_THROW(frame = LoadFrame(entry.path().string()));
        // The reference is read by LoadFrame as well, so both sides are turned to grey by the
        // project's own reader and only the decoding of the bitmap is at stake. A difference in
        // size gives -1 and fails here too.
        EXPECT_EQ(LargestDifference(frame, LoadFrame(reference.string())), 0);
        ++compared;
    }
    // Guards against passing without having compared much, for instance if the data folder has
    // lost its bitmaps.
    EXPECT_GT(compared, 20);
}

TEST(DecodeFrame, RefusesTheSuitesBadBitmapsOrReadsThemHarmlessly)
{
    int refused = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(BmpData / "b")) {
        if (entry.path().extension() != ".bmp")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string refusal = LoadRefusal(entry.path().string());
        // A bitmap that decodes is accepted whatever its pixels are; only the refusals are
        // examined further.
        if (refusal.empty())
            continue;
        ++refused;
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with "BMP file ".
        EXPECT_EQ(refusal.rfind("BMP file ", 0), 0u) << refusal;
    }
    EXPECT_GE(refused, 8);
}

// A file that ends before its last byte is refused, never read with its missing pixels
// made up: PNG and JPEG up to their end markers, PNM and BMP up to their last pixel.
TEST(DecodeFrame, RefusesEveryTruncation)
{
    // The picture is small because every possible length of every file below is decoded once.
    const cv::Mat side = WagonSide(40, 24);
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    struct Case {
        const char* name;
        TBytes file;
        const char* refusal;
    } const cases[] = {
        {"PNG", Encoded(".png", side), "PNG file cut short"},
        {"PNG, palette, interlaced", EncodePng(side, {PNG_COLOR_TYPE_PALETTE, 4, true, true}), "PNG file cut short"},
        {"JPEG", Encoded(".jpg", side), "JPEG file cut short"},
        {"JPEG, progressive", Encoded(".jpg", side, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), "JPEG file cut short"},
        {"JPEG, arithmetic coding", EncodeJpeg(side, {JCS_RGB, JCS_YCbCr, 2, true, true}), "JPEG file cut short"},
        {"P5", Encoded(".pgm", grey), "PNM file cut short"},
        {"P6, 16 bits", Encoded(".ppm", Deepened(side)), "PNM file cut short"},
        {"BMP", Bytes(EncodeBmp24(TPicture(13, 5, RgbColor(90, 60, 40)))), "BMP file cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The complete file has to decode first; otherwise a refusal of the shorter ones would
        // prove nothing about the cut.
        ASSERT_EQ(Refusal(c.file), "");
        // One byte tells no format.
        EXPECT_EQ(Refusal(TBytes(c.file.begin(), c.file.begin() + 1)), "not a PNG, JPEG, PNM or BMP file");
        // From two bytes on, the format is recognised and the message has to name it. The loop
        // stops one byte short of the full size, so the loss of just the last byte is tested too.
        for (std::size_t size = 2; size < c.file.size(); ++size)
            ASSERT_EQ(Refusal(TBytes(c.file.begin(), c.file.begin() + size)), c.refusal) << "cut to " << size;
    }
}

TEST(DecodeFrame, RefusesDamagedAndAbsurdFiles)
{
    const cv::Mat side = WagonSide(64, 32);
    const TBytes png = Encoded(".png", side);
    TBytes pngFlipped = png;
    // The 8 bytes of signature, 4 of length and 4 of type put the header data at 16..28, so 28 is
    // its last byte. The checksum is left as it was and no longer fits.
    pngFlipped[28] ^= 1;  // the interlace method, under the header's checksum
    const TBytes jpeg = Encoded(".jpg", side);
    TBytes jpegEnded = jpeg;  // an end-of-image marker in the middle of the scan
    const std::size_t scan = JpegScanDataAt(jpeg);
    jpegEnded.insert(jpegEnded.begin() + static_cast<std::ptrdiff_t>(scan + 40), {0xFF, 0xD9});
    TBytes jpegNoFrame = jpeg;
    // JpegFrameHeightAt returns the marker's position plus 5, so 4 less is the marker's second
    // byte, the one that names the coding.
    jpegNoFrame[JpegFrameHeightAt(jpeg) - 4] = 0xC3;  // a frame header of lossless coding

    // The limit is 8192 * 8192. The cases of 8000 x 8000 claim 64,000,000 pixels and stay below
    // it, so they pass the size check and must be refused for their missing data instead.
    const std::string tooLarge = "pixels is larger than the 67108864 pixels a frame may have";
    // The refusal may be just a part of the message, since some messages end in words of libpng or
    // libjpeg, and a size past any number has no fixed text before the common ending.
    struct Case {
        const char* name;
        TBytes file;
        std::string refusal;
    } const cases[] = {
        {"empty", {}, "the file is empty"},
        {"text", Bytes("railway wagon 66730565\n"), "not a PNG, JPEG, PNM or BMP file"},
        {"GIF", Bytes("GIF89a\x01\x00\x01\x00"), "not a PNG, JPEG, PNM or BMP file"},
        {"PNG with a checksum that fails", pngFlipped, "PNG file not valid: IHDR: CRC error"},
        {"PNG of 100000 x 100000", PngClaiming(100000, 100000, 8, {}), "frame of 100000 x 100000 " + tooLarge},
        {"PNG of 2^31-1 x 1", PngClaiming(0x7FFFFFFF, 1, 8, {}), "frame of 2147483647 x 1 " + tooLarge},
        {"PNG of 8000 x 8000 in a few bytes", PngClaiming(8000, 8000, 8, {0x78, 0x9C, 0x03, 0x00}),
         "PNG file cut short"},
        {"PNG of depth 3", PngClaiming(4, 4, 3, {}), "PNG file not valid: "},
        {"JPEG of 65000 x 65000", JpegClaiming(jpeg, 65000, 65000), "frame of 65000 x 65000 " + tooLarge},
        {"JPEG of 8000 x 8000 in a few bytes", JpegClaiming(jpeg, 8000, 8000), "JPEG file cut short"},
        {"JPEG ended within its scan", jpegEnded,
         "JPEG data damaged: Corrupt JPEG data: premature end of data segment"},
        {"JPEG of an unknown coding", jpegNoFrame, "JPEG file not valid: "},
        {"PNM of 100000 x 100000", Bytes("P5 100000 100000 255\n"), "frame of 100000 x 100000 " + tooLarge},
        {"PNM of a size past any number", Bytes("P5 99999999999999999999999 1 255\n"), tooLarge},
        {"PNM whose pixel count passes 64 bits", Bytes("P6 1099511627776 1099511627776 255\n"),
         "frame of 1099511627776 x 1099511627776 " + tooLarge},
        {"PBM", Bytes("P4 1 1\n\x80"), "PNM file of a kind not read (P4): only PGM and PPM, P2, P3, P5 and P6"},
        {"PNM of width 0", Bytes("P5 0 1 255\n"), "PNM header not valid: a size of 0 or a maximum outside 1..65535"},
        {"PNM of maximum 65536", Bytes("P5 1 1 65536\n\0\0"),
         "PNM header not valid: a size of 0 or a maximum outside 1..65535"},
        {"PNM with a letter for a size", Bytes("P5 1 x 255\n\0"),
         "PNM header not valid: a size or maximum that is not a number"},
        {"PNM without white space after its maximum", Bytes("P5 1 1 255#\0"),
         "PNM header not valid: no white space after the maximum"},
        {"PNM sample above its maximum", Bytes("P2 2 1 100 7 101\n"), "PNM sample 101 above the maximum 100"},
        {"PNM sample that is not a number", Bytes("P2 2 1 100 7 -1\n"), "PNM sample not valid: not a number"},
        {"PNM with too few samples", Bytes("P2 2 1 100 7\n"), "PNM file cut short"},
        {"BMP", Bytes("BM not a bitmap at all"),
         "BMP file not valid, of a kind not read, or larger than a frame may be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The full message is printed on failure, because the expected text alone would not show
        // what came instead.
        EXPECT_TRUE(Contains(Refusal(c.file), c.refusal)) << Refusal(c.file);
    }
}

// A scan of a progressive JPEG may be repeated any number of times, each copy a few
// bytes and a pass over every block of the frame. A refinement repeated no longer fits
// the progression and is damage; a first scan at full precision fits, and only the
// number of scans stops it. Either is refused before the passes add up to more than
// one for each scan a file may have (and one for each scan's markers).
TEST(DecodeFrame, RefusesAJpegThatRepeatsAScan)
{
    const TBytes simple = FlatProgressiveJpeg(256, 256, {});
    // The file for the cases about the number of scans: repeating its scan 1 keeps the progression
    // valid. Adding MaxJpegScans - 2 copies to its two scans reaches the limit exactly, and one
    // copy more passes it.
    const TBytes twoScans = FlatProgressiveJpeg(256, 256, DcThenFullAcScans());
    const std::string tooMany =
        "JPEG file of more than the " + std::to_string(MaxJpegScans) + " scans a frame may have";
    struct Case {
        const char* name;
        TBytes file;
        std::string refusal;  // empty: decoded as the file without the copies
    } const cases[] = {
        {"the last refinement twice", WithScanRepeated(simple, 5, 1),
         "JPEG data damaged: Inconsistent progression sequence for component 0 coefficient 1"},
        {"the last refinement 2,000 times more", WithScanRepeated(simple, 5, 2000),
         "JPEG data damaged: Inconsistent progression sequence for component 0 coefficient 1"},
        {"a first scan at full precision, as many scans as may be", WithScanRepeated(twoScans, 1, MaxJpegScans - 2),
         ""},
        {"a first scan at full precision, one scan more", WithScanRepeated(twoScans, 1, MaxJpegScans - 1), tooMany},
        {"a first scan at full precision 10,000 times more", WithScanRepeated(twoScans, 1, 10000), tooMany},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside the try block and handed over by pointer, so the counts can be read
        // even when DecodeFrame throws.
        TFrameDecodeWork work;
        std::string refusal;
        cv::Mat frame;
        try {
            frame = DecodeFrame(c.file, &work);
        } catch (const TFrameFileError& error) {
            refusal = error.what();
        }
        EXPECT_EQ(refusal, c.refusal);
        if (refusal.empty()) {
            // Repeating a scan must not alter the picture, so the frame is compared with that of
            // the file without copies.
            EXPECT_EQ(LargestDifference(frame, DecodeFrame(twoScans)), 0);
        }
        EXPECT_EQ(work.FramePixels, 256 * 256);
        // The bound does not depend on how many copies the file holds: 10,000 repeats may cost no
        // more than the limit allows. A decoder that counted the scans only after working through
        // them would exceed it.
        EXPECT_LE(work.PixelsPassed, 2 * (MaxJpegScans + 1) * work.FramePixels);
    }
}

// Damage anywhere gives a frame or a TFrameFileError: never another exception (out of
// memory, an OpenCV assertion), a crash or a hang.
TEST(DecodeFrame, ReadsOrRefusesFilesWithRandomDamage)
{
    const cv::Mat side = WagonSide(40, 24);
    const TBytes files[] = {
        Encoded(".png", side),
        EncodePng(side, {PNG_COLOR_TYPE_PALETTE, 4, true, true}),
        Encoded(".jpg", side),
        Encoded(".jpg", side, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
        EncodeJpeg(side, {JCS_CMYK, JCS_YCCK, 2, true, true}),
        Encoded(".ppm", Deepened(side)),
        Bytes(EncodeBmp24(TPicture(13, 5, RgbColor(90, 60, 40)))),
    };
    // One generator serves all files in turn, so inserting a file or changing the number of trials
    // changes the damage done to the files after it.
    cv::RNG random(2002);
    for (const TBytes& file : files) {
        for (int trial = 0; trial < 1500; ++trial) {
            TBytes damaged = file;
            // The upper bounds of uniform are exclusive: 1 to 4 changes per trial, each XORing a
            // byte with 1..255. As the mask is never 0, each step does alter its byte.
            for (int flips = random.uniform(1, 5); flips > 0; --flips)
                damaged[random.uniform(0, static_cast<int>(damaged.size()))] ^=
                    static_cast<std::uint8_t>(random.uniform(1, 256));
            try {
                const cv::Mat frame = DecodeFrame(damaged);
                // Damage may go unnoticed and yield other pixels, but what is returned must still
                // be a frame that the rest of the program can use: one channel of 8 bits, and not
                // empty.
                ASSERT_EQ(frame.type(), CV_8UC1);
                ASSERT_FALSE(frame.empty());
            } catch (const TFrameFileError&) {
            }
        }
    }
}

// A small frame of each format and kind: as a file or a stream, it is read no further
// than its own end, whatever follows it.
struct TFrameCase {
    std::string name;
    TBytes file;
};

// Serves both the sparse-file test and the socket test, so a kind added here is checked in both
// for reading past its end.
std::vector<TFrameCase> FramesOfEveryFormat()
{
    const cv::Mat side = WagonSide(64, 32);
    cv::Mat grey;
    cv::cvtColor(side, grey, cv::COLOR_BGR2GRAY);
    return {
        {"P5", Encoded(".pgm", grey)},
        {"P6, 16 bits", Encoded(".ppm", Deepened(side))},
        {"P3", Encoded(".ppm", side, {cv::IMWRITE_PXM_BINARY, 0})},
        {"PNG", Encoded(".png", side)},
        {"PNG, palette, interlaced", EncodePng(side, {PNG_COLOR_TYPE_PALETTE, 4, true, true})},
        {"JPEG", Encoded(".jpg", side)},
        {"JPEG, progressive, arithmetic coding", EncodeJpeg(side, {JCS_RGB, JCS_YCbCr, 2, true, true})},
        {"BMP", Bytes(EncodeBmp24(TPicture(13, 5, RgbColor(90, 60, 40))))},
    };
}

// Reads are made in steps of a few kilobytes, and the bitmap loader reads its headers
// (1,162 bytes at most) before it knows where they end.
constexpr std::uint64_t ReadSlack = 16 << 10;

class LoadFrameTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each has a folder object of its
    // own.
    TTestFolder folder_{"railnum-framefile"};
};

TEST_F(LoadFrameTest, ReadsEveryFormatByItsBytesNotItsName)
{
    const cv::Mat side = WagonSide(64, 32);
    const TBytes png = Encoded(".png", side);
    // PNG bytes under a JPEG name: a loader that went by the extension would hand them to the
    // wrong decoder.
    const std::string misnamed = folder_.WriteBytes("frame.jpg", std::string(png.begin(), png.end()));
    EXPECT_EQ(LargestDifference(LoadFrame(misnamed), DecodeFrame(png)), 0);
}

TEST_F(LoadFrameTest, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    const std::string fifo = folder_.Path("frame.png");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // loader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string file;
        std::string refusal;
    } const cases[] = {
        {"missing", folder_.Path("missing.png"), "cannot open the file: No such file or directory"},
        {"folder", folder_.Root().string(), "cannot open the file: Is a directory"},
        {"FIFO", fifo, "cannot open the file: not a regular file"},
        {"device", "/dev/zero", "cannot open the file: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadRefusal(c.file), c.refusal);
    }
}

// A sparse file of a size no frame file has is refused before a byte of it is read.
TEST_F(LoadFrameTest, RefusesAFileLargerThanAFrameFileMayBe)
{
    // The content starts with a genuine PNG signature, so it is the size and not the format that
    // has to cause the refusal.
    const std::string huge = folder_.WriteBytes("huge.png", "\x89PNG\r\n\x1a\n");
    // Extends the file to one byte past the limit. The added part is a hole that takes up next to
    // no disk space.
    ASSERT_EQ(::truncate(huge.c_str(), MaxFrameFileBytes + 1), 0);
    EXPECT_EQ(LoadRefusal(huge), "file of 536870913 bytes is larger than the 536870912 bytes a frame file may have");
}

// What follows a frame in its file (here 500 MB of a sparse file: a tail a camera's
// software left, or a picture with a size that lies) is neither read nor kept.
TEST_F(LoadFrameTest, ReadsNoFurtherThanTheFrameReaches)
{
    // Below the 536,870,912 bytes a frame file may have, so the size check lets the file through
    // and the test reaches the reading itself.
    constexpr off_t FileBytes = 500'000'000;
    for (const TFrameCase& c : FramesOfEveryFormat()) {
        SCOPED_TRACE(c.name);
        const std::string file = folder_.WriteBytes("frame", std::string(c.file.begin(), c.file.end()));
        // Lengthening the file fills the space behind the frame with zeros, which a loader reading
        // the whole file would have to go through.
        ASSERT_EQ(::truncate(file.c_str(), FileBytes), 0);
        // Taken right before the load, so the difference afterwards covers the load and not the
        // preparation of the file.
        const std::uint64_t before = BytesReadSoFar();
        cv::Mat frame;
        ASSERT_NO_THROW(frame = LoadFrame(file));
        EXPECT_LE(BytesReadSoFar() - before, c.file.size() + ReadSlack);
        EXPECT_EQ(LargestDifference(frame, DecodeFrame(c.file)), 0);
    }
}

TEST(ReadFrameFromDescriptor, ReadsAPipeAsDecodeFrameReadsTheBytes)
{
    // Compression 0 stores the pixels as they are: 300 * 200 * 3 = 180,000 bytes and more, which
    // passes the size required below.
    const TBytes png = Encoded(".png", WagonSide(300, 200), {cv::IMWRITE_PNG_COMPRESSION, 0});
    ASSERT_GT(png.size(), 65536u * 2);  // more than a pipe holds at once
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The writer needs a thread of its own: once the pipe is full, write blocks until somebody
    // reads, and the reading happens on this thread.
    std::thread writer([&] {
        for (std::size_t at = 0; at < png.size();) {
            // A write may take only part of the data, so the loop goes on from where the last one
            // ended.
            const ssize_t written = ::write(ends[1], png.data() + at, png.size() - at);
            if (written <= 0)
                break;
            at += static_cast<std::size_t>(written);
        }
        ::close(ends[1]);
    });
    cv::Mat frame;
    // EXPECT and not ASSERT, because leaving the test here would destroy a thread that has not
    // been joined, and that ends the whole program.
    EXPECT_NO_THROW(frame = ReadFrameFromDescriptor(ends[0]));
    writer.join();
    ::close(ends[0]);
    EXPECT_EQ(LargestDifference(frame, DecodeFrame(png)), 0);
}

// A frame followed by zeros for as long as anyone reads is read up to its end.
TEST(ReadFrameFromDescriptor, LeavesWhatFollowsTheFrameInTheStream)
{
    for (const TFrameCase& c : FramesOfEveryFormat()) {
        SCOPED_TRACE(c.name);
        int ends[2] = {-1, -1};
        // A socket pair instead of a pipe, since the test has to be able to break off the transfer
        // from the reading end and to suppress the signal of a broken connection.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        std::thread writer([&] {
            TBytes chunk = c.file;
            // The first send carries the frame, the later ones 4096 zeros each, until the
            // connection is shut down. Without MSG_NOSIGNAL that would raise SIGPIPE and kill the
            // test program instead of returning an error.
            while (::send(ends[1], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0)
                chunk.assign(4096, 0);
            ::close(ends[1]);
        });
        const std::uint64_t before = BytesReadSoFar();
        cv::Mat frame;
        // Again EXPECT, so that the shutdown and the join below are reached even if reading
        // throws.
        EXPECT_NO_THROW(frame = ReadFrameFromDescriptor(ends[0]));
        EXPECT_LE(BytesReadSoFar() - before, c.file.size() + ReadSlack);
        ::shutdown(ends[0], SHUT_RDWR);
        // The join can return only because of the shutdown before it: the writer would otherwise
        // stay blocked in send on a full buffer that nobody empties.
        writer.join();
        ::close(ends[0]);
        EXPECT_EQ(LargestDifference(frame, DecodeFrame(c.file)), 0);
    }
}

// A stream that never ends is refused by its first bytes unless they start a frame.
TEST(ReadFrameFromDescriptor, RefusesAnEndlessStreamOfSomethingElseAtOnce)
{
    // Unlike LoadFrame, which turns this device away as no regular file, the descriptor reader
    // takes it and has to decide by the bytes.
    const int zeros = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zeros, 0);
    try {
        // If this waited for the end of the stream it would never return; the line after it is
        // reached only if the zeros were accepted.
        ReadFrameFromDescriptor(zeros);
        ADD_FAILURE() << "zeros read as a frame";
    } catch (const TFrameFileError& error) {
        EXPECT_STREQ(error.what(), "not a PNG, JPEG, PNM or BMP file");
    }
    ::close(zeros);
}

} // namespace
