/*
 * Recognizes the digits of one strip picture, taken from a BMP file or from pixels in memory. Both
 * entry points build the engine's picture and meet in one function, which checks the options, runs
 * the engine on its own copy of the base's workspace and converts the report to public types. The
 * picture is loaded or checked before the options are, so when both are bad, the picture's fault
 * is the one reported.
 */
#include <railnum/Recognize.h>

#include <railnum/Error.h>

#include "BaseAccess.h"
#include "PixelBufferCheck.h"
#include "decoder/NumberDecoder.h"
#include "engine/LineScanner.h"
#include "engine/WagonNumber.h"
#include "platform/BmpFile.h"
#include "strip/StripRead.h"

namespace railnum {

// The public header only declares these two, so the range comes from the engine's constants
// without callers including the engine.
const int MinThreshold = ThresholdMin;
const int MaxThreshold = ThresholdMax;

namespace {

// What the BMP loader takes, so that a picture reads from
// memory whenever it would from a file.
static_assert(StripPixelLimits.maxSide == MaxBmpSide && StripPixelLimits.maxPixels == MaxBmpPixels,
              "pixels in memory are taken as the BMP loader takes them");

TPicture PictureOf(const PixelBuffer& buffer)
{
    CheckPixelBuffer(buffer, StripPixelLimits);
    TPicture picture(buffer.width, buffer.height);
    for (int y = 0; y < buffer.height; ++y) {
        // Each row starts afresh from its stride, so padding after the pixels is skipped: with 10
        // Rgb pixels and a stride of 32, the inner loop stops at byte 30 and the next row begins
        // at 32.
        const std::uint8_t* pixel = buffer.data + static_cast<std::size_t>(y) * buffer.stride;
        for (int x = 0; x < buffer.width; ++x) {
            switch (buffer.format) {
            case PixelFormat::Grey: picture.SetPixel(x, y, RgbColor(pixel[0], pixel[0], pixel[0])); pixel += 1; break;
            case PixelFormat::Rgb: picture.SetPixel(x, y, RgbColor(pixel[0], pixel[1], pixel[2])); pixel += 3; break;
            // The outer bytes trade places so that red comes first; the engine reads the red
            // channel, and the wrong order would feed it blue.
            case PixelFormat::Bgr: picture.SetPixel(x, y, RgbColor(pixel[2], pixel[1], pixel[0])); pixel += 3; break;
            }
        }
    }
    return picture;
}

TPicking PickingOf(Decoder decoder)
{
    // Every value other than Best falls back to peak picking.
    return decoder == Decoder::Best ? TPicking::Decoder : TPicking::Peaks;
}

Decoding DecodingOf(const TDecoding& decoding)
{
    Decoding result{decoding.Best.Text, decoding.RunnerUp.Text, decoding.Unchecked.Text,
                    RoundedMeasure(decoding.Margin), {}};
    // The positions are those of a reading: none without one.
    if (!decoding.Best.Text.empty())
        result.positions.assign(decoding.Best.Positions.begin(), decoding.Best.Positions.end());
    return result;
}

Recognition RecognizeStrip(const Base& base, const TPicture& picture, const RecognizeOptions& options)
{
    if (options.threshold < ThresholdMin || options.threshold > ThresholdMax)
        throw Error("threshold " + std::to_string(options.threshold) + " is not in " + std::to_string(ThresholdMin) +
                    ".." + std::to_string(ThresholdMax));
    const std::optional<std::string>& expected = options.expected;
    if (expected && !IsDecimalDigits(*expected))
        throw Error("expected '" + *expected + "' is not a number of decimal digits");
    // A copy of the loaded workspace, as the tool takes for every picture: the window
    // starts cleared, so each picture reads as it does alone.
    TRecognizerWorkspace workspace = detail::BaseAccess::Workspace(base);
    // The engine's call takes a number to compare with in any case, so TestNumber fills in when
    // the caller gave none. That comparison does not reach the result: matchesExpected is worked
    // out below from the caller's number alone.
    const TPictureRecognition read = RecognizePicture(*workspace, picture, options.threshold,
                                                      expected.value_or(std::string(TestNumber)),
                                                      PickingOf(options.decoder));
    const TReadReport& report = read.Read;

    Recognition recognition;
    recognition.text = report.Text;
    recognition.checkDigit = CheckDigitOf(report.Text);
    // Without an expected number this stays unset, so false means a mismatch and not a comparison
    // left out.
    if (options.expected)
        recognition.matchesExpected = report.Text == *options.expected;
    // Rejected positions are copied too; accepted is true for the Accepted verdict and false for
    // any other.
    for (const TPositionReport& position : report.Positions)
        recognition.positions.push_back({position.Position, position.Entry.Confidence, position.Entry.Symbol,
                                         position.Verdict == TPickVerdict::Accepted});
    recognition.protocol = read.Protocol;
    if (read.Decoding)
        recognition.decoder = DecodingOf(*read.Decoding);
    return recognition;
}

} // namespace

Recognition Recognize(const Base& base, const std::string& bmpFile, const RecognizeOptions& options)
{
    TPicture picture;
    // Only the loading is inside the try, so an error about the options leaves later without the
    // file's name in front.
    try {
        picture = LoadBmpFile(bmpFile);
    } catch (const TPictureError& error) {
        throw Error(bmpFile + ": " + error.what());
    }
    return RecognizeStrip(base, picture, options);
}

Recognition Recognize(const Base& base, const PixelBuffer& picture, const RecognizeOptions& options)
{
    return RecognizeStrip(base, PictureOf(picture), options);
}

} // namespace railnum
