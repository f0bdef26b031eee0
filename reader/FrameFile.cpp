#include "FrameFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared before it, and jerror.h the configuration
// that jpeglib.h includes.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "BmpFile.h"
#include "RegularFile.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t JpegSignature[3] = {0xFF, 0xD8, 0xFF};  // start of image, then a marker
constexpr std::size_t LongestSignature = sizeof PngSignature;

constexpr const char* PngCutShort = "PNG file cut short";
constexpr const char* JpegCutShort = "JPEG file cut short";

// The most that deflate compresses: a match of 258 bytes coded in two bits.
constexpr std::int64_t MaxDeflateRatio = 1032;
// Huffman-coded JPEG spends at least one bit on each 8 x 8 block of its sharpest
// component (a DC difference, in any scan order).
constexpr std::int64_t JpegBlockSide = 8;

enum class TFrameFormat { Unknown, Png, Jpeg, Pnm, Bmp };

// Whether `bytes` start as `signature` does, as far as either goes.
template <std::size_t N>
bool StartsLike(const TBytes& bytes, const std::uint8_t (&signature)[N])
{
    const std::size_t compared = std::min(bytes.size(), N);
    return compared >= 2 && std::memcmp(bytes.data(), signature, compared) == 0;
}

// A file cut short within its signature still counts as of that format, so that it is
// refused as cut short rather than as unknown.
TFrameFormat FormatOf(const TBytes& bytes)
{
    if (StartsLike(bytes, PngSignature))
        return TFrameFormat::Png;
    if (StartsLike(bytes, JpegSignature))
        return TFrameFormat::Jpeg;
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7')
        return TFrameFormat::Pnm;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return TFrameFormat::Bmp;
    return TFrameFormat::Unknown;
}

[[noreturn]] void RefuseUnknownFormat(const TBytes& bytes)
{
    throw TFrameFileError(bytes.empty() ? "the file is empty" : "not a PNG, JPEG, PNM or BMP file");
}

// Refuses a frame over MaxFramePixels; every decoder asks before it allocates pixels.
// A header's sizes may be near 2^63 each: their product is never formed.
void RequireFrameSize(std::int64_t width, std::int64_t height)
{
    if (width >= 0 && height >= 0 && (height == 0 || width <= MaxFramePixels / height))
        return;
    throw TFrameFileError("frame of " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is larger than the " + std::to_string(MaxFramePixels) +
                          " pixels a frame may have");
}

// cvtColor's integer luminance: 0.299, 0.587, 0.114 in 15 fraction bits, rounded.
std::uint8_t Luminance(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<std::uint8_t>((9798 * red + 19235 * green + 3735 * blue + (1u << 14)) >> 15);
}

// The rows of `rgb` (CV_8UC3, red first) as luminance.
cv::Mat RgbToGrey(const cv::Mat& rgb)
{
    cv::Mat grey(rgb.rows, rgb.cols, CV_8UC1);
    for (int y = 0; y < rgb.rows; ++y) {
        const std::uint8_t* source = rgb.ptr<std::uint8_t>(y);
        std::uint8_t* target = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < rgb.cols; ++x, source += 3)
            target[x] = Luminance(source[0], source[1], source[2]);
    }
    return grey;
}

// ---- PNG -------------------------------------------------------------------------

// One decoding by libpng from memory. libpng reports errors by a longjmp to the setjmp
// in Run, so everything that must outlive one (the structures, the pixels, the message)
// lives in this object, and no function between the setjmp and libpng's call of
// OnError holds anything that needs a destructor.
class TPngDecoding {
public:
    explicit TPngDecoding(const TBytes& bytes) : bytes_(bytes)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
        if (png_ == nullptr)
            throw std::bad_alloc();
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr) {
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw std::bad_alloc();
        }
        png_set_read_fn(png_, this, OnRead);
    }
    ~TPngDecoding() { png_destroy_read_struct(&png_, &info_, nullptr); }
    TPngDecoding(const TPngDecoding&) = delete;
    TPngDecoding& operator=(const TPngDecoding&) = delete;

    cv::Mat Run()
    {
        if (setjmp(png_jmpbuf(png_)) != 0)
            throw TFrameFileError(message_);
        Decode();
        return frame_;
    }

private:
    void Decode()
    {
        // The frame's own cap, with its message, rather than libpng's million a side.
        png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_read_info(png_, info_);
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int colorType = 0;
        png_get_IHDR(png_, info_, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
        RequireFrameSize(width, height);
        const std::int64_t rowBytes = (std::int64_t{width} * png_get_channels(png_, info_) * depth + 7) / 8;
        if (std::int64_t{height} * (1 + rowBytes) > MaxDeflateRatio * static_cast<std::int64_t>(bytes_.size()))
            throw TFrameFileError(PngCutShort);

        if (depth == 16)
            png_set_scale_16(png_);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png_);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
            png_set_expand_gray_1_2_4_to_8(png_);
        png_set_strip_alpha(png_);  // tRNS is never expanded to alpha, so it is dropped too
        png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);

        const bool colour = png_get_channels(png_, info_) == 3;
        pixels_.create(static_cast<int>(height), static_cast<int>(width), colour ? CV_8UC3 : CV_8UC1);
        rows_.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows_[y] = pixels_.ptr<png_byte>(static_cast<int>(y));
        png_read_image(png_, rows_.data());
        png_read_end(png_, nullptr);  // up to IEND: a file cut short after its pixels is refused too
        frame_ = colour ? RgbToGrey(pixels_) : pixels_;
    }

    static void OnRead(png_structp png, png_bytep into, png_size_t count)
    {
        auto& self = *static_cast<TPngDecoding*>(png_get_io_ptr(png));
        if (count > self.bytes_.size() - self.at_) {
            self.cutShort_ = true;
            png_error(png, nullptr);
        }
        std::memcpy(into, self.bytes_.data() + self.at_, count);
        self.at_ += count;
    }

    [[noreturn]] static void OnError(png_structp png, png_const_charp message)
    {
        auto& self = *static_cast<TPngDecoding*>(png_get_error_ptr(png));
        if (self.cutShort_)
            std::snprintf(self.message_, sizeof self.message_, "%s", PngCutShort);
        else
            std::snprintf(self.message_, sizeof self.message_, "PNG file not valid: %s", message);
        png_longjmp(png, 1);
    }

    // Warnings are about ancillary chunks (a profile, a text) that the frame does not use.
    static void OnWarning(png_structp, png_const_charp) {}

    const TBytes& bytes_;
    std::size_t at_ = 0;
    bool cutShort_ = false;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    cv::Mat pixels_;                // as libpng gives them: grey, or red, green, blue
    std::vector<png_bytep> rows_;   // into pixels_
    cv::Mat frame_;
    char message_[200] = {};
};

// ---- JPEG ------------------------------------------------------------------------

// libjpeg's warnings that mean some pixels were not decoded from the file: it paints
// them grey and goes on, which would pass a damaged frame off as a whole one.
bool MeansDamagedPixels(int messageCode)
{
    switch (messageCode) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

// One decoding by libjpeg from memory; errors come back by a longjmp, as in TPngDecoding.
class TJpegDecoding {
public:
    explicit TJpegDecoding(const TBytes& bytes)
    {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = OnError;
        errors_.manager.emit_message = OnMessage;
        errors_.owner = this;
        // jpeg_create_decompress reports running out of memory through error_exit.
        if (setjmp(jump_) != 0)
            throw std::bad_alloc();
        jpeg_create_decompress(&info_);
        created_ = true;
        jpeg_mem_src(&info_, bytes.data(), static_cast<unsigned long>(bytes.size()));
        size_ = bytes.size();
    }
    ~TJpegDecoding()
    {
        if (created_)
            jpeg_destroy_decompress(&info_);
    }
    TJpegDecoding(const TJpegDecoding&) = delete;
    TJpegDecoding& operator=(const TJpegDecoding&) = delete;

    cv::Mat Run()
    {
        if (setjmp(jump_) != 0)
            throw TFrameFileError(message_);
        Decode();
        return frame_;
    }

private:
    struct TErrors {
        jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to this
        TJpegDecoding* owner;
    };

    void Decode()
    {
        jpeg_read_header(&info_, TRUE);
        RequireFrameSize(info_.image_width, info_.image_height);
        // Arithmetic coding can spend less than a bit on a block, so only Huffman
        // coding tells a file too short for its size.
        const std::int64_t blocks = ((info_.image_width + JpegBlockSide - 1) / JpegBlockSide) *
                                    ((info_.image_height + JpegBlockSide - 1) / JpegBlockSide);
        if (!info_.arith_code && blocks > 8 * static_cast<std::int64_t>(size_))
            throw TFrameFileError(JpegCutShort);

        const bool cmyk = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
        jpeg_start_decompress(&info_);
        frame_.create(static_cast<int>(info_.output_height), static_cast<int>(info_.output_width), CV_8UC1);
        if (cmyk)
            cmykRow_.resize(std::size_t{info_.output_width} * 4);
        while (info_.output_scanline < info_.output_height) {
            const int y = static_cast<int>(info_.output_scanline);
            JSAMPROW row = cmyk ? cmykRow_.data() : frame_.ptr<JSAMPLE>(y);
            jpeg_read_scanlines(&info_, &row, 1);
            if (cmyk)
                CmykToGrey(cmykRow_.data(), frame_.ptr<std::uint8_t>(y), frame_.cols);
        }
        jpeg_finish_decompress(&info_);  // up to EOI: a file cut short after its pixels is refused too
    }

    // Adobe's CMYK is stored inverted: a sample is 255 where there is no ink, so red is
    // C * K / 255 in its terms.
    static void CmykToGrey(const JSAMPLE* cmyk, std::uint8_t* grey, int width)
    {
        const auto times = [](unsigned a, unsigned b) { return (a * b + 127) / 255; };
        for (int x = 0; x < width; ++x, cmyk += 4)
            grey[x] = Luminance(times(cmyk[0], cmyk[3]), times(cmyk[1], cmyk[3]), times(cmyk[2], cmyk[3]));
    }

    // Back to Run with libjpeg's message for its last error or warning after `prefix`,
    // or with `prefix` alone.
    [[noreturn]] static void Fail(j_common_ptr info, const char* prefix, bool withMessage)
    {
        TJpegDecoding& self = *reinterpret_cast<TErrors*>(info->err)->owner;
        char text[JMSG_LENGTH_MAX] = {};
        if (withMessage)
            (*info->err->format_message)(info, text);
        std::snprintf(self.message_, sizeof self.message_, "%s%s", prefix, text);
        std::longjmp(self.jump_, 1);
    }

    [[noreturn]] static void OnError(j_common_ptr info) { Fail(info, "JPEG file not valid: ", true); }

    // Level -1 is a warning; the rest are traces, which are not shown.
    static void OnMessage(j_common_ptr info, int level)
    {
        if (level != -1 || !MeansDamagedPixels(info->err->msg_code))
            return;
        if (info->err->msg_code == JWRN_JPEG_EOF)
            Fail(info, JpegCutShort, false);
        Fail(info, "JPEG data damaged: ", true);
    }

    jpeg_decompress_struct info_{};
    TErrors errors_{};
    bool created_ = false;
    std::size_t size_ = 0;
    std::jmp_buf jump_;
    cv::Mat frame_;
    std::vector<JSAMPLE> cmykRow_;
    char message_[JMSG_LENGTH_MAX + 64] = {};
};

// ---- PNM -------------------------------------------------------------------------

// The header and samples of a PGM or PPM file: tokens separated by white space, with
// comments from # to the end of a line in the header.
class TPnmReader {
public:
    explicit TPnmReader(const TBytes& bytes) : bytes_(bytes) {}

    cv::Mat Decode()
    {
        const char kind = static_cast<char>(bytes_[1]);
        if (kind != '2' && kind != '3' && kind != '5' && kind != '6')
            throw TFrameFileError(std::string("PNM file of a kind not read (P") + kind +
                                  "): only PGM and PPM, P2, P3, P5 and P6");
        at_ = 2;
        const std::uint64_t width = HeaderNumber();
        const std::uint64_t height = HeaderNumber();
        maximum_ = HeaderNumber();
        if (width == 0 || height == 0 || maximum_ == 0 || maximum_ > 65535)
            throw TFrameFileError("PNM header not valid: a size of 0 or a maximum outside 1..65535");
        RequireFrameSize(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
        const bool plain = kind == '2' || kind == '3';
        const int channels = kind == '3' || kind == '6' ? 3 : 1;
        if (at_ == bytes_.size())
            CutShort();
        if (!IsSpace(bytes_[at_++]))  // the one white-space character that ends the header
            throw TFrameFileError("PNM header not valid: no white space after the maximum");

        const auto samples = static_cast<std::uint64_t>(width * height * channels);
        const std::uint64_t sampleBytes = maximum_ > 255 ? 2 : 1;
        if (!plain && samples * sampleBytes > bytes_.size() - at_)
            CutShort();
        cv::Mat pixels(static_cast<int>(height), static_cast<int>(width), channels == 3 ? CV_8UC3 : CV_8UC1);
        std::uint8_t* target = pixels.data;  // continuous: just created
        for (std::uint64_t i = 0; i < samples; ++i)
            target[i] = Scaled(plain ? PlainSample() : BinarySample(sampleBytes));
        return channels == 3 ? RgbToGrey(pixels) : pixels;
    }

private:
    [[noreturn]] static void CutShort() { throw TFrameFileError("PNM file cut short"); }

    static bool IsSpace(std::uint8_t c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    static bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    // A decimal number, after white space and comments; larger ones read as too large
    // for any frame, never as a number that has wrapped round.
    std::uint64_t HeaderNumber()
    {
        for (;;) {
            if (at_ == bytes_.size())
                CutShort();
            if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r')
                    ++at_;
            } else if (IsSpace(bytes_[at_])) {
                ++at_;
            } else {
                break;
            }
        }
        return Number("PNM header not valid: a size or maximum that is not a number");
    }

    std::uint64_t Number(const char* refusal)
    {
        constexpr std::uint64_t Ceiling = std::uint64_t{1} << 40;
        if (!IsDigit(bytes_[at_]))
            throw TFrameFileError(refusal);
        std::uint64_t value = 0;
        for (; at_ < bytes_.size() && IsDigit(bytes_[at_]); ++at_)
            value = std::min(Ceiling, value * 10 + (bytes_[at_] - '0'));
        return value;
    }

    std::uint64_t PlainSample()
    {
        while (at_ < bytes_.size() && IsSpace(bytes_[at_]))
            ++at_;
        if (at_ == bytes_.size())
            CutShort();
        return Number("PNM sample not valid: not a number");
    }

    // Big-endian when two bytes wide; the header's check made room for it.
    std::uint64_t BinarySample(std::uint64_t sampleBytes)
    {
        std::uint64_t value = bytes_[at_++];
        if (sampleBytes == 2)
            value = (value << 8) | bytes_[at_++];
        return value;
    }

    std::uint8_t Scaled(std::uint64_t sample) const
    {
        if (sample > maximum_)
            throw TFrameFileError("PNM sample " + std::to_string(sample) + " above the maximum " +
                                  std::to_string(maximum_));
        return static_cast<std::uint8_t>((sample * 255 + maximum_ / 2) / maximum_);
    }

    const TBytes& bytes_;
    std::size_t at_ = 0;
    std::uint64_t maximum_ = 255;
};

// ---- BMP -------------------------------------------------------------------------

cv::Mat DecodeBmpFrame(const TBytes& bytes)
{
    TPicture picture;
    try {
        picture = DecodeBmp(bytes.data(), bytes.size());
    } catch (const TPictureError& error) {
        // The platform's two messages, from the window's days, in the words of the others.
        throw TFrameFileError(std::strcmp(error.what(), StreamReadErrorMessage) == 0
                                  ? "BMP file cut short"
                                  : "BMP file not valid, of a kind not read, or larger than a frame may be");
    }
    cv::Mat grey(picture.Height(), picture.Width(), CV_8UC1);
    const std::uint32_t* colour = picture.Data();
    for (int y = 0; y < grey.rows; ++y) {
        std::uint8_t* target = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x, ++colour)
            target[x] = Luminance(*colour & 0xFF, (*colour >> 8) & 0xFF, (*colour >> 16) & 0xFF);
    }
    return grey;
}

[[noreturn]] void RefuseRead(int error)
{
    throw TFrameFileError(std::string("cannot read the file: ") + std::strerror(error));
}

} // namespace

cv::Mat LoadFrame(const std::string& fileName)
{
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty())
        throw TFrameFileError("cannot open the file: " + file.Fault);
    if (file.Size > static_cast<std::uint64_t>(MaxFrameFileBytes))
        throw TFrameFileError("file of " + std::to_string(file.Size) + " bytes is larger than the " +
                              std::to_string(MaxFrameFileBytes) + " bytes a frame file may have");
    return ReadFrameFromDescriptor(file.Descriptor.Get());
}

cv::Mat ReadFrameFromDescriptor(int descriptor)
{
    TBytes bytes;
    TReadOutcome outcome = ReadUpTo(descriptor, bytes, LongestSignature);
    if (outcome.Error != 0)
        RefuseRead(outcome.Error);
    if (FormatOf(bytes) == TFrameFormat::Unknown)
        RefuseUnknownFormat(bytes);
    if (!outcome.Ended) {
        outcome = ReadUpTo(descriptor, bytes, static_cast<std::size_t>(MaxFrameFileBytes) + 1);
        if (outcome.Error != 0)
            RefuseRead(outcome.Error);
        if (bytes.size() > static_cast<std::size_t>(MaxFrameFileBytes))
            throw TFrameFileError("the stream holds more than the " + std::to_string(MaxFrameFileBytes) +
                                  " bytes a frame file may have");
    }
    return DecodeFrame(bytes);
}

cv::Mat DecodeFrame(const std::vector<std::uint8_t>& bytes)
{
    switch (FormatOf(bytes)) {
    case TFrameFormat::Png:
        return TPngDecoding(bytes).Run();
    case TFrameFormat::Jpeg:
        return TJpegDecoding(bytes).Run();
    case TFrameFormat::Pnm:
        return TPnmReader(bytes).Decode();
    case TFrameFormat::Bmp:
        return DecodeBmpFrame(bytes);
    case TFrameFormat::Unknown:
        break;
    }
    RefuseUnknownFormat(bytes);
}
