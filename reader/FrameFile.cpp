#include "reader/FrameFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

// jpeglib.h needs size_t and FILE declared before it, and jerror.h the configuration
// that jpeglib.h includes.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <opencv2/imgproc.hpp>

#include "engine/RegularFile.h"
#include "platform/BmpFile.h"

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

// A file read from a descriptor is read in steps of at least this, so that a decoder
// that asks for a few bytes at a time (libpng for a chunk's header, the PNM header)
// costs few reads; what follows a frame is read this far at most.
constexpr std::uint64_t ReadAheadBytes = 4096;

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

[[noreturn]] void RefuseUnknownFormat(bool empty)
{
    throw TFrameFileError(empty ? "the file is empty" : "not a PNG, JPEG, PNM or BMP file");
}

// The bytes a descriptor has from where it stands when it is a regular file; -1 when
// it is none or that cannot be told.
std::int64_t RegularFileBytesLeft(int descriptor)
{
    struct stat status {};
    const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
    if (at < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return std::max<std::int64_t>(0, status.st_size - at);
}

// The bytes of a frame file as far as its decoder has asked for them: a file held in
// memory, or one read from a descriptor as the decoder asks (a step further at most),
// never past MaxFrameFileBytes. libpng and libjpeg ask from callbacks that must not
// throw, so a read that fails is kept as the fault to report.
class TFrameBytes {
public:
    explicit TFrameBytes(const TBytes& file) : data_(file.data()), size_(file.size()), mostBytes_(file.size()) {}

    // `start`: the bytes already read from the descriptor; `ended` when it had no more.
    TFrameBytes(int descriptor, TBytes start, bool ended)
        : descriptor_(descriptor), read_(std::move(start)), ended_(ended)
    {
        const std::int64_t left = RegularFileBytesLeft(descriptor);
        mostBytes_ = left < 0 ? static_cast<std::uint64_t>(MaxFrameFileBytes) : read_.size() + left;
        Hold();
    }
    TFrameBytes(const TFrameBytes&) = delete;
    TFrameBytes& operator=(const TFrameBytes&) = delete;

    // Whether the file has `end` bytes, read up to them. When it has not, Fault() is
    // empty if the file ends first.
    bool Reach(std::uint64_t end)
    {
        if (end <= size_)
            return true;
        if (ended_ || !fault_.empty())
            return false;
        try {
            const std::uint64_t target =
                std::min<std::uint64_t>(std::max(end, size_ + ReadAheadBytes), MaxFrameFileBytes + 1);
            const TReadOutcome outcome = ReadUpTo(descriptor_, read_, static_cast<std::size_t>(target));
            ended_ = outcome.Ended;
            if (outcome.Error != 0)
                fault_ = std::string("cannot read the file: ") + std::strerror(outcome.Error);
            else if (read_.size() > static_cast<std::uint64_t>(MaxFrameFileBytes))
                fault_ = "the stream holds more than the " + std::to_string(MaxFrameFileBytes) +
                         " bytes a frame file may have";
        } catch (const std::bad_alloc&) {
            fault_ = "not enough memory to read the file";
        }
        Hold();
        return fault_.empty() && end <= size_;
    }

    // The bytes reached so far.
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    // The most the file can have: its size when that is known, else MaxFrameFileBytes.
    std::uint64_t MostBytes() const { return mostBytes_; }
    const std::string& Fault() const { return fault_; }  // why a read failed; empty when none did

private:
    void Hold()
    {
        data_ = read_.data();
        size_ = read_.size();
    }

    int descriptor_ = -1;
    TBytes read_;  // from the descriptor
    const std::uint8_t* data_;
    std::size_t size_;
    bool ended_ = true;  // a file in memory is all there
    std::uint64_t mostBytes_ = 0;
    std::string fault_;
};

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


// ---- PNG -------------------------------------------------------------------------

// One decoding by libpng, which reads the file as it decodes it. libpng reports errors
// by a longjmp to the setjmp in Run, so everything that must outlive one (the
// structures, the pixels, the message) lives in this object, and no function between
// the setjmp and libpng's call of OnError holds anything that needs a destructor.
class TPngDecoding {
public:
    TPngDecoding(TFrameBytes& bytes, TFrameDecodeWork& work) : bytes_(bytes), work_(work)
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
        png_set_read_status_fn(png_, OnRow);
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
        work_.FramePixels = std::int64_t{width} * height;
        const std::int64_t rowBytes = (std::int64_t{width} * png_get_channels(png_, info_) * depth + 7) / 8;
        if (std::int64_t{height} * (1 + rowBytes) > MaxDeflateRatio * static_cast<std::int64_t>(bytes_.MostBytes()))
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
        frame_ = colour ? GreyFrame(pixels_, TChannelOrder::Rgb) : pixels_;
    }

    static void OnRead(png_structp png, png_bytep into, png_size_t count)
    {
        auto& self = *static_cast<TPngDecoding*>(png_get_io_ptr(png));
        if (!self.bytes_.Reach(self.at_ + count)) {
            self.cutShort_ = self.bytes_.Fault().empty();
            png_error(png, nullptr);
        }
        std::memcpy(into, self.bytes_.Data() + self.at_, count);
        self.at_ += count;
    }

    // After each row of each interlace pass.
    static void OnRow(png_structp png, png_uint_32, int)
    {
        auto& self = *static_cast<TPngDecoding*>(png_get_io_ptr(png));
        self.work_.PixelsPassed += png_get_image_width(png, self.info_);
    }

    [[noreturn]] static void OnError(png_structp png, png_const_charp message)
    {
        auto& self = *static_cast<TPngDecoding*>(png_get_error_ptr(png));
        if (!self.bytes_.Fault().empty())
            std::snprintf(self.message_, sizeof self.message_, "%s", self.bytes_.Fault().c_str());
        else if (self.cutShort_)
            std::snprintf(self.message_, sizeof self.message_, "%s", PngCutShort);
        else
            std::snprintf(self.message_, sizeof self.message_, "PNG file not valid: %s", message);
        png_longjmp(png, 1);
    }

    // Warnings are about ancillary chunks (a profile, a text) that the frame does not use.
    static void OnWarning(png_structp, png_const_charp) {}

    TFrameBytes& bytes_;
    TFrameDecodeWork& work_;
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
// them grey, or adds a scan's bits where the progression so far does not expect them,
// and goes on, which would pass a damaged frame off as a whole one.
bool MeansDamagedPixels(int messageCode)
{
    switch (messageCode) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
        return true;
    default:
        return false;
    }
}

// One decoding by libjpeg, which reads the file as it decodes it; errors come back by a
// longjmp, as in TPngDecoding.
class TJpegDecoding {
public:
    TJpegDecoding(TFrameBytes& bytes, TFrameDecodeWork& work) : bytes_(bytes), work_(work)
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
        source_.init_source = [](j_decompress_ptr) {};
        source_.fill_input_buffer = OnFill;
        source_.skip_input_data = OnSkip;
        source_.resync_to_restart = jpeg_resync_to_restart;
        source_.term_source = [](j_decompress_ptr) {};
        info_.src = &source_;
        progress_.progress_monitor = OnProgress;
        info_.progress = &progress_;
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
        work_.FramePixels = std::int64_t{info_.image_width} * info_.image_height;
        // Arithmetic coding can spend less than a bit on a block, so only Huffman
        // coding tells a file too short for its size.
        const std::int64_t blocks = ((info_.image_width + JpegBlockSide - 1) / JpegBlockSide) *
                                    ((info_.image_height + JpegBlockSide - 1) / JpegBlockSide);
        if (!info_.arith_code && blocks > 8 * static_cast<std::int64_t>(bytes_.MostBytes()))
            throw TFrameFileError(JpegCutShort);

        const bool cmyk = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
        jpeg_start_decompress(&info_);
        puttingOut_ = true;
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

    static TJpegDecoding& Owner(j_common_ptr info) { return *reinterpret_cast<TErrors*>(info->err)->owner; }
    static TJpegDecoding& Owner(j_decompress_ptr info) { return Owner(reinterpret_cast<j_common_ptr>(info)); }

    // Hands libjpeg the bytes after those it has, reading on if need be. A file that
    // ends before its end of image is cut short.
    static boolean OnFill(j_decompress_ptr info)
    {
        TJpegDecoding& self = Owner(info);
        if (!self.bytes_.Reach(self.given_ + 1)) {
            const std::string& fault = self.bytes_.Fault();
            Fail(reinterpret_cast<j_common_ptr>(info), fault.empty() ? JpegCutShort : fault.c_str(), false);
        }
        self.source_.next_input_byte = self.bytes_.Data() + self.given_;
        self.source_.bytes_in_buffer = self.bytes_.Size() - self.given_;
        self.given_ = self.bytes_.Size();
        return TRUE;
    }

    static void OnSkip(j_decompress_ptr info, long count)
    {
        jpeg_source_mgr& source = Owner(info).source_;
        for (; count > static_cast<long>(source.bytes_in_buffer); OnFill(info))
            count -= static_cast<long>(source.bytes_in_buffer);
        if (count > 0) {
            source.next_input_byte += count;
            source.bytes_in_buffer -= static_cast<std::size_t>(count);
        }
    }

    // Called for each row of MCUs of each scan that libjpeg takes in from a file of
    // several scans, once more for each scan's markers, and for each row it puts out:
    // a scan past MaxJpegScans is refused before a row of it is decoded.
    static void OnProgress(j_common_ptr common)
    {
        TJpegDecoding& self = Owner(common);
        const jpeg_decompress_struct& info = self.info_;
        static const std::string tooManyScans =
            "JPEG file of more than the " + std::to_string(MaxJpegScans) + " scans a frame may have";
        if (info.input_scan_number > MaxJpegScans)
            Fail(common, tooManyScans.c_str(), false);
        const std::int64_t rowsOfMcus = std::int64_t{info.max_v_samp_factor} * DCTSIZE;
        const std::int64_t rows = self.puttingOut_ ? 1 : std::min<std::int64_t>(rowsOfMcus, info.image_height);
        self.work_.PixelsPassed += rows * info.image_width;
    }

    // Back to Run with libjpeg's message for its last error or warning after `prefix`,
    // or with `prefix` alone.
    [[noreturn]] static void Fail(j_common_ptr info, const char* prefix, bool withMessage)
    {
        TJpegDecoding& self = Owner(info);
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
        if (level == -1 && MeansDamagedPixels(info->err->msg_code))
            Fail(info, "JPEG data damaged: ", true);
    }

    TFrameBytes& bytes_;
    TFrameDecodeWork& work_;
    jpeg_decompress_struct info_{};
    TErrors errors_{};
    jpeg_source_mgr source_{};
    jpeg_progress_mgr progress_{};
    std::size_t given_ = 0;    // bytes of the file handed to libjpeg
    bool created_ = false;
    bool puttingOut_ = false;  // past jpeg_start_decompress
    std::jmp_buf jump_;
    cv::Mat frame_;
    std::vector<JSAMPLE> cmykRow_;
    char message_[JMSG_LENGTH_MAX + 64] = {};
};

// ---- PNM -------------------------------------------------------------------------

// The header and samples of a PGM or PPM file: tokens separated by white space, with
// comments from # to the end of a line in the header. The file is read as far as the
// samples go: a binary file's end is known from its header, a plain one's when its
// last sample has been read.
class TPnmReader {
public:
    TPnmReader(TFrameBytes& bytes, TFrameDecodeWork& work) : bytes_(bytes), work_(work) {}

    cv::Mat Decode()
    {
        const char kind = static_cast<char>(bytes_.Data()[1]);  // FormatOf saw it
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
        work_.FramePixels = static_cast<std::int64_t>(width * height);
        const bool plain = kind == '2' || kind == '3';
        const int channels = kind == '3' || kind == '6' ? 3 : 1;
        if (!HasByte())
            CutShort();
        if (!IsSpace(Byte()))  // the one white-space character that ends the header
            throw TFrameFileError("PNM header not valid: no white space after the maximum");
        ++at_;

        const auto samples = static_cast<std::uint64_t>(width * height * channels);
        const std::uint64_t sampleBytes = maximum_ > 255 ? 2 : 1;
        if (!plain && !Reach(at_ + samples * sampleBytes))
            CutShort();
        cv::Mat pixels(static_cast<int>(height), static_cast<int>(width), channels == 3 ? CV_8UC3 : CV_8UC1);
        work_.PixelsPassed = work_.FramePixels;
        std::uint8_t* target = pixels.data;  // continuous: just created
        for (std::uint64_t i = 0; i < samples; ++i)
            target[i] = Scaled(plain ? PlainSample() : BinarySample(sampleBytes));
        return channels == 3 ? GreyFrame(pixels, TChannelOrder::Rgb) : pixels;
    }

private:
    [[noreturn]] static void CutShort() { throw TFrameFileError("PNM file cut short"); }

    static bool IsSpace(std::uint8_t c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    static bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

    // Whether the file has `end` bytes, read up to them; a read that fails refuses it.
    bool Reach(std::uint64_t end)
    {
        if (bytes_.Reach(end))
            return true;
        if (!bytes_.Fault().empty())
            throw TFrameFileError(bytes_.Fault());
        return false;
    }
    bool HasByte() { return Reach(at_ + 1); }
    std::uint8_t Byte() const { return bytes_.Data()[at_]; }

    // A decimal number, after white space and comments; larger ones read as too large
    // for any frame, never as a number that has wrapped round.
    std::uint64_t HeaderNumber()
    {
        for (;;) {
            if (!HasByte())
                CutShort();
            if (Byte() == '#') {
                while (HasByte() && Byte() != '\n' && Byte() != '\r')
                    ++at_;
            } else if (IsSpace(Byte())) {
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
        if (!IsDigit(Byte()))
            throw TFrameFileError(refusal);
        std::uint64_t value = 0;
        for (; HasByte() && IsDigit(Byte()); ++at_)
            value = std::min(Ceiling, value * 10 + (Byte() - '0'));
        return value;
    }

    std::uint64_t PlainSample()
    {
        while (HasByte() && IsSpace(Byte()))
            ++at_;
        if (!HasByte())
            CutShort();
        return Number("PNM sample not valid: not a number");
    }

    // Big-endian when two bytes wide; the header's check read them.
    std::uint64_t BinarySample(std::uint64_t sampleBytes)
    {
        std::uint64_t value = bytes_.Data()[at_++];
        if (sampleBytes == 2)
            value = (value << 8) | bytes_.Data()[at_++];
        return value;
    }

    std::uint8_t Scaled(std::uint64_t sample) const
    {
        if (sample > maximum_)
            throw TFrameFileError("PNM sample " + std::to_string(sample) + " above the maximum " +
                                  std::to_string(maximum_));
        return static_cast<std::uint8_t>((sample * 255 + maximum_ / 2) / maximum_);
    }

    TFrameBytes& bytes_;
    TFrameDecodeWork& work_;
    std::size_t at_ = 0;
    std::uint64_t maximum_ = 255;
};

// ---- BMP -------------------------------------------------------------------------

// A bitmap loaded by the platform's loader (`load`), as a grey frame.
template <typename TLoad>
cv::Mat LoadBmpFrame(const TLoad& load, TFrameDecodeWork& work)
{
    TPicture picture;
    try {
        picture = load();
    } catch (const TPictureError& error) {
        // The platform's messages, from the window's days, in the words of the others.
        if (std::strcmp(error.what(), StreamReadErrorMessage) == 0)
            throw TFrameFileError("BMP file cut short");
        if (std::strcmp(error.what(), BitmapNotValidMessage) == 0)
            throw TFrameFileError("BMP file not valid, of a kind not read, or larger than a frame may be");
        throw TFrameFileError("cannot read the file");  // its message names no reason
    }
    work.FramePixels = work.PixelsPassed = std::int64_t{picture.Width()} * picture.Height();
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

cv::Mat Decode(TFrameFormat format, TFrameBytes& bytes, TFrameDecodeWork& work)
{
    switch (format) {
    case TFrameFormat::Png:
        return TPngDecoding(bytes, work).Run();
    case TFrameFormat::Jpeg:
        return TJpegDecoding(bytes, work).Run();
    case TFrameFormat::Pnm:
        return TPnmReader(bytes, work).Decode();
    case TFrameFormat::Bmp:
        // In memory: streams go to the loader's own reading (ReadFrameFromDescriptor).
        return LoadBmpFrame([&] { return DecodeBmp(bytes.Data(), bytes.Size()); }, work);
    case TFrameFormat::Unknown:
        break;
    }
    RefuseUnknownFormat(bytes.Size() == 0);
}

} // namespace

cv::Mat GreyFrame(const cv::Mat& pixels, TChannelOrder order)
{
    if (pixels.channels() == 1)
        return pixels;
    // cvtColor's integer luminance, which Luminance() computes pixel by pixel.
    const bool rgb = order == TChannelOrder::Rgb;
    const int conversion = pixels.channels() == 4 ? (rgb ? cv::COLOR_RGBA2GRAY : cv::COLOR_BGRA2GRAY)
                                                  : (rgb ? cv::COLOR_RGB2GRAY : cv::COLOR_BGR2GRAY);
    cv::Mat grey;
    cv::cvtColor(pixels, grey, conversion);
    return grey;
}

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
    TBytes start;
    const TReadOutcome outcome = ReadUpTo(descriptor, start, LongestSignature);
    if (outcome.Error != 0)
        RefuseRead(outcome.Error);
    const TFrameFormat format = FormatOf(start);
    TFrameDecodeWork work;
    // The bitmap loader reads no further than its headers call for, from any stream.
    if (format == TFrameFormat::Bmp)
        return LoadBmpFrame([&] { return ReadBmpFromDescriptor(descriptor, "", std::move(start)); }, work);
    TFrameBytes bytes(descriptor, std::move(start), outcome.Ended);
    return Decode(format, bytes, work);
}

cv::Mat DecodeFrame(const std::vector<std::uint8_t>& bytes, TFrameDecodeWork* work)
{
    TFrameDecodeWork unwatched;
    TFrameDecodeWork& cost = work != nullptr ? *work : unwatched;
    cost = {};
    TFrameBytes held(bytes);
    return Decode(FormatOf(bytes), held, cost);
}
