/*
 * Reads wagon numbers from camera frames given as a file or as pixels in memory. Each public
 * overload turns its input into a grey picture, passes it with the templates, the network or both
 * to the reader in the global namespace, and converts the outcome to public types. Buffers are
 * checked before they are wrapped, and a frame file's fault becomes an Error with the file's name
 * in front.
 */
#include <railnum/ReadFrame.h>

#include <railnum/Error.h>

#include "BaseAccess.h"
#include "LineModelAccess.h"
#include "PixelBufferCheck.h"
#include "reader/FrameFile.h"
#include "reader/FrameReader.h"
#include "strip/StripRead.h"

namespace railnum {

namespace {

// A side may be as long as the whole pixel budget, so a frame one pixel high can use all of it.
static_assert(FramePixelLimits.maxPixels == MaxFramePixels && FramePixelLimits.maxSide == MaxFramePixels,
              "pixels in memory are taken as the frame files are");

cv::Mat GreyOf(const PixelBuffer& buffer)
{
    // Has to come first: the matrix below takes the pointer, sizes and stride as they are given.
    CheckPixelBuffer(buffer, FramePixelLimits);
    // Read in place; the reader and the conversion only read it.
    const cv::Mat pixels(buffer.height, buffer.width, buffer.format == PixelFormat::Grey ? CV_8UC1 : CV_8UC3,
                         const_cast<std::uint8_t*>(buffer.data), buffer.stride);
    // A grey buffer is passed as Bgr too, having one channel and so no order to state.
    return GreyFrame(pixels, buffer.format == PixelFormat::Rgb ? TChannelOrder::Rgb : TChannelOrder::Bgr);
}

Box BoxOf(const cv::Rect& box)
{
    return {box.x, box.y, box.width, box.height};
}

LineRead LineReadOf(const TCandidateRead& candidate)
{
    const TNumberLine& line = candidate.Line;
    // The values are matched to LineRead's fields by position. Several neighbours share a type, so
    // swapping two of them here or in the struct would still compile and give wrong measures.
    return {candidate.Text,
            CheckDigitOf(candidate.Text),
            candidate.Confidence,
            candidate.Votes,
            BoxOf(line.Box),
            RoundedMeasure(line.DigitHeight),
            RoundedMeasure(line.Pitch),
            RoundedMeasure(line.Slant),
            line.LightOnDark,
            line.Marks,
            line.Score};
}

cv::Mat GreyOf(const std::string& frameFile)
{
    try {
        return LoadFrame(frameFile);
    } catch (const TFrameFileError& error) {
        throw Error(frameFile + ": " + error.what());
    }
}

FrameRead ResultOf(const TFrameRead& read)
{
    FrameRead result;
    result.found = read.Found;
    result.number = read.Found ? read.Best.Text : "";
    result.text = read.Best.Text;
    result.checkDigit = CheckDigitOf(read.Best.Text);
    result.confidence = read.Best.Confidence;
    // Left unset when no line was read, so that a caller can tell this from a box of zeros.
    if (!read.Candidates.empty())
        result.box = BoxOf(read.Best.Line.Box);
    for (const TCandidateRead& candidate : read.Candidates)
        result.candidates.push_back(LineReadOf(candidate));
    return result;
}

const std::vector<TRecognizerWorkspace>& Templates(const FrameBases& bases)
{
    return detail::BaseAccess::Workspaces(bases);
}

const TLineNet& Net(const LineModel& model)
{
    return detail::LineModelAccess::Net(model);
}

} // namespace

FrameRead ReadFrame(const FrameBases& bases, const std::string& frameFile)
{
    // The leading :: is needed: without it the name would resolve to the overloads of this
    // namespace, which take other types.
    return ResultOf(::ReadFrame(Templates(bases), GreyOf(frameFile)));
}

FrameRead ReadFrame(const FrameBases& bases, const PixelBuffer& frame)
{
    return ResultOf(::ReadFrame(Templates(bases), GreyOf(frame)));
}

FrameRead ReadFrame(const LineModel& model, const std::string& frameFile)
{
    return ResultOf(::ReadFrame(Net(model), GreyOf(frameFile)));
}

FrameRead ReadFrame(const LineModel& model, const PixelBuffer& frame)
{
    return ResultOf(::ReadFrame(Net(model), GreyOf(frame)));
}

FrameRead ReadFrame(const FrameBases& bases, const LineModel& model, const std::string& frameFile)
{
    // The choice between the two readers' results is made inside this call; here both sources are
    // only handed over.
    return ResultOf(::ReadFrame(Templates(bases), Net(model), GreyOf(frameFile)));
}

FrameRead ReadFrame(const FrameBases& bases, const LineModel& model, const PixelBuffer& frame)
{
    return ResultOf(::ReadFrame(Templates(bases), Net(model), GreyOf(frame)));
}

} // namespace railnum
