#include "reader/FrameReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <stdexcept>
#include <tuple>

#include "LineRefiner.h"
#include "decoder/NumberDecoder.h"
#include "engine/WagonNumber.h"
#include "reader/LineNet.h"
#include "reader/StripMaker.h"

namespace {

// A line is read from strips cut a little differently from how it was measured: the
// templates forgive an error of a few per cent in the height at most, and digits a
// little large or set a little high better than the other way. Each variant scales
// the digit height about the line's middle and moves the middle down by a share of
// the height; the likeliest to read first.
struct TStripVariant {
    double HeightScale;
    double Shift;
};
constexpr TStripVariant StripVariants[] = {{1, 0}, {0.97, 0}, {0.97, 0.03}, {1, 0.03}, {0.94, 0}, {1.03, 0}};
// A line of eight digit positions is decoded whole from each strip, and a number is
// found when the margins by which its strips fit it better than any other number add
// up to this many per cent: one clear strip, or several that agree. Misreads of rust
// and of letters fit hardly better than their runners-up, and seldom agree.
constexpr std::int32_t MinSummedMargin = 20;
// A line the locator measured with a position more or less is read digit by digit; a
// number read so is found when two strips read it, each digit's template beating the
// runner-up by this many per cent at least in one of them: a misread passes the check
// digit one time in ten, but seldom the same misread twice.
constexpr int VotesToConfirm = 2;
constexpr std::int32_t MinPickedConfidence = 22;

TNumberLine Varied(const TNumberLine& line, const TStripVariant& variant)
{
    TNumberLine varied = line;
    const double middle = line.Top + (0.5 + variant.Shift) * line.DigitHeight;
    varied.DigitHeight = line.DigitHeight * variant.HeightScale;
    varied.Top = middle - 0.5 * varied.DigitHeight;
    return varied;
}

// Whether a line of this many digit positions may hold the number: the locator may
// take a rivet for one more, or miss a broken digit at an end.
bool NearNumberLength(int marks)
{
    return std::abs(marks - WagonNumberDigits) <= 1;
}

// Whether the line is read by the decoder: with exactly a number's positions, the
// decoder places its eight digits; with one more or less it would have to invent or
// drop one, and the digits the scan picks are read instead.
bool Decoded(const TNumberLine& line)
{
    return line.Marks == WagonNumberDigits;
}

// Whether a read confirms a number: a wagon's number, its digits standing at every
// position of its line, where a line of words has gaps, and the templates fitting them
// clearly.
bool Confirmed(const TCandidateRead& read)
{
    const bool clear = Decoded(read.Line)
                           ? read.Confidence >= MinSummedMargin
                           : read.Votes >= VotesToConfirm && read.Confidence >= MinPickedConfidence;
    return clear && IsWagonNumber(read.Text) && NearNumberLength(read.Line.Marks) &&
           read.Line.FilledMarks == read.Line.Marks;
}

// A read whose check digit holds first, then one that confirms a number, then the
// better confirmed, then one of eight digits, then the surer.
bool Likelier(const TCandidateRead& a, const TCandidateRead& b)
{
    return std::make_tuple(a.CheckDigitHolds, Confirmed(a), a.Votes, a.Text.size() == WagonNumberDigits,
                           a.Confidence, a.Line.Score) >
           std::make_tuple(b.CheckDigitHolds, Confirmed(b), b.Votes, b.Text.size() == WagonNumberDigits,
                           b.Confidence, b.Line.Score);
}

// The digits the peak picking accepts, and the smallest confidence among them.
struct TPickedDigits {
    std::string Text;
    std::int32_t Confidence = 0;  // 0 with none
};

TPickedDigits PickDigits(const TScanTable& table)
{
    TDiscardedProtocol sink;
    std::vector<TPickVerdict> verdicts;
    TPickedDigits picked;
    picked.Text = PickSymbols(table, ThresholdMin, sink, &verdicts);
    std::int32_t smallest = -1;
    for (std::size_t p = 0; p < verdicts.size() && p < table.size(); ++p)
        if (verdicts[p] == TPickVerdict::Accepted)
            smallest = smallest < 0 ? table[p].Confidence : std::min(smallest, table[p].Confidence);
    picked.Confidence = std::max(smallest, 0);
    return picked;
}

// One strip of the line read with one of the bases: decoded whole, or its digits
// picked, with how closely the templates fit it.
struct TStripRead {
    TCandidateRead Read;  // Votes 1
    double Misfit = 0;    // decoded: the distances of its digits' templates, summed
};

TStripRead ReadStrip(const TRecognizerWorkspace* bases, std::size_t base, TPicture strip, const TNumberLine& line)
{
    TStripRead read;
    read.Read.Strip = std::move(strip);
    read.Read.Base = static_cast<int>(base);
    if (read.Read.Strip.Width() == 0)
        return read;
    read.Read.Votes = 1;
    // A fresh copy for every read, so that no read sees what an earlier one left.
    TRecognizerWorkspace workspace = bases[base];
    const TDistanceTable distances = ScanDistances(*workspace, read.Read.Strip);
    if (Decoded(line)) {
        const TDecoding decoding = DecodeNumber(distances);
        const std::string& text = decoding.Best.Text;
        read.Read.Text = text;
        read.Read.CheckDigitHolds = !text.empty();
        read.Read.Confidence = static_cast<std::int32_t>(std::lround(decoding.Margin));
        for (std::size_t i = 0; i < text.size(); ++i)
            read.Misfit += distances[static_cast<std::size_t>(decoding.Best.Positions[i])].Of[text[i] - '0'];
    } else {
        const TPickedDigits picked = PickDigits(ScanTableOf(distances, read.Read.Strip.Width()));
        read.Read.Text = picked.Text;
        read.Read.CheckDigitHolds = HasValidCheckDigit(picked.Text);
        read.Read.Confidence = picked.Confidence;
    }
    return read;
}

// The bases that differ from every earlier one, by their index: a base given twice (the
// same file named again, or a copy of it) must not vote twice for what it reads.
std::vector<std::size_t> DistinctBases(const TRecognizerWorkspace* bases, std::size_t baseCount)
{
    static_assert(std::has_unique_object_representations_v<TSymbolImage>, "templates compare by their bytes");
    const auto sameTemplates = [&](std::size_t a, std::size_t b) {
        return std::memcmp(bases[a]->Templates, bases[b]->Templates, sizeof bases[a]->Templates) == 0;
    };
    std::vector<std::size_t> distinct;
    for (std::size_t b = 0; b < baseCount; ++b)
        if (std::none_of(distinct.begin(), distinct.end(), [&](std::size_t earlier) { return sameTemplates(earlier, b); }))
            distinct.push_back(b);
    return distinct;
}

// The reads of a line, a text each, its strips tallied: a decoded number's margins add
// up, picked digits are as sure as the surest strip; the strip kept is the surest.
class TLineTally {
public:
    // The text's tally with the strip added.
    const TCandidateRead& Add(TCandidateRead strip, const TNumberLine& line)
    {
        strip.Line = line;
        const auto text = std::find_if(texts_.begin(), texts_.end(),
                                       [&](const TText& known) { return known.Read.Text == strip.Text; });
        if (text == texts_.end()) {
            const std::int32_t confidence = strip.Confidence;
            texts_.push_back({std::move(strip), confidence});
            return texts_.back().Read;
        }
        TCandidateRead& read = text->Read;
        read.Confidence = Decoded(line) ? read.Confidence + strip.Confidence : std::max(read.Confidence, strip.Confidence);
        read.Votes += strip.Votes;
        if (strip.Confidence > text->Surest) {
            text->Surest = strip.Confidence;
            read.Strip = std::move(strip.Strip);
            read.Base = strip.Base;
        }
        return read;
    }

    TCandidateRead Likeliest() const
    {
        return std::min_element(texts_.begin(), texts_.end(),
                                [](const TText& a, const TText& b) { return Likelier(a.Read, b.Read); })
            ->Read;
    }

private:
    struct TText {
        TCandidateRead Read;
        std::int32_t Surest;  // the confidence of the strip kept
    };
    std::vector<TText> texts_;
};

// The line read from its variants, up to the first text that confirms a number; else
// the likeliest text. The result keeps the line as found. Only a line of about eight
// digit positions can be the number: any other is read once, for what it shows. With
// several bases, the first strip is read with each distinct one, and the rest with the
// one whose templates fit it closest.
TCandidateRead ReadLine(const TRecognizerWorkspace* bases, const std::vector<std::size_t>& distinct,
                        const cv::Mat& grey, const TNumberLine& line)
{
    const std::size_t variants = NearNumberLength(line.Marks) ? std::size(StripVariants) : 1;
    const std::size_t tried = Decoded(line) ? distinct.size() : 1;
    TLineTally tally;
    std::size_t fitting = 0;
    double closest = 0;
    // The first strip is the same whatever the base: it is cut once.
    const TPicture first = MakeStrip(grey, Varied(line, StripVariants[0]));
    for (std::size_t k = 0; k < tried; ++k) {
        const std::size_t b = distinct[k];
        TStripRead strip = ReadStrip(bases, b, first, line);
        if (k == 0 || strip.Misfit < closest) {
            fitting = b;
            closest = strip.Misfit;
        }
        const TCandidateRead& text = tally.Add(std::move(strip.Read), line);
        if (Confirmed(text))
            return text;
    }
    for (std::size_t v = 1; v < variants; ++v) {
        TStripRead strip = ReadStrip(bases, fitting, MakeStrip(grey, Varied(line, StripVariants[v])), line);
        const TCandidateRead& text = tally.Add(std::move(strip.Read), line);
        if (Confirmed(text))
            return text;
    }
    return tally.Likeliest();
}

void CheckFrame(const cv::Mat& grey)
{
    if (!grey.empty() && grey.type() != CV_8UC1)
        throw std::invalid_argument("a frame to read must have 8-bit grey pixels (CV_8UC1)");
}

void CheckBases(std::size_t baseCount)
{
    if (baseCount == 0)
        throw std::invalid_argument("a frame is read with one base at least");
}

// The locator's lines read with the templates, likeliest first, up to the first whose
// number is found.
TFrameRead ReadLinesWithTemplates(const TRecognizerWorkspace* bases, std::size_t baseCount, const cv::Mat& grey,
                                  const std::vector<TNumberLine>& lines, const TFrameReadOptions& options)
{
    TFrameRead read;
    const std::vector<std::size_t> distinct = DistinctBases(bases, baseCount);
    const std::size_t count = std::min(lines.size(), static_cast<std::size_t>(std::max(options.MaxCandidates, 0)));
    for (std::size_t i = 0; i < count && !read.Found; ++i) {
        read.Candidates.push_back(ReadLine(bases, distinct, grey, lines[i]));
        read.Found = Confirmed(read.Candidates.back());
    }
    const auto best = std::min_element(read.Candidates.begin(), read.Candidates.end(), Likelier);
    if (best != read.Candidates.end())
        read.Best = *best;
    return read;
}

TFrameRead ReadFrameWith(const TRecognizerWorkspace* bases, std::size_t baseCount, const cv::Mat& grey,
                         const TFrameReadOptions& options)
{
    CheckFrame(grey);
    CheckBases(baseCount);
    return ReadLinesWithTemplates(bases, baseCount, grey, FindNumberLines(grey, options.Search), options);
}

// A frame at least this many times as wide as high is taken for a crop around one line.
constexpr double LineShapedAspect = 2.5;
// The network reads a line with a margin around the digits' box, as it was trained: a
// tenth of the height above and below, a third of it before and after.
constexpr double NetMarginDown = 0.1;
constexpr double NetMarginAcross = 0.33;

cv::Rect NetRegion(const TNumberLine& line, const cv::Mat& grey)
{
    const cv::Rect& box = line.Box;
    const int down = static_cast<int>(std::lround(NetMarginDown * box.height));
    const int across = static_cast<int>(std::lround(NetMarginAcross * box.height));
    return cv::Rect(box.x - across, box.y - down, box.width + 2 * across, box.height + 2 * down) &
           cv::Rect(0, 0, grey.cols, grey.rows);
}

// Digits that run on past a number's (a date and time burned into the frame, another
// railway's longer number) hold eight that may pass for one. A line is part of such a
// run when another line found on its row overlaps or continues it within a pitch, the
// two spanning more than LongestNumberPitches.
constexpr double LongestNumberPitches = 12;

bool PartOfLongerRun(const TNumberLine& line, const std::vector<TNumberLine>& found)
{
    if (!(line.Pitch > 0))
        return false;
    return std::any_of(found.begin(), found.end(), [&](const TNumberLine& other) {
        const int gap = std::max(line.Box.x, other.Box.x) - std::min(line.Box.br().x, other.Box.br().x);
        const int span = std::max(line.Box.br().x, other.Box.br().x) - std::min(line.Box.x, other.Box.x);
        return OnOneRow(line, other) && gap <= line.Pitch && span > LongestNumberPitches * line.Pitch;
    });
}

// The network reads a line only if it may hold a number: of LeastReadMarks marks (a
// number but for a digit or two) to MostReadMarks (a number run into a mark or a
// word beside it). Fewer cannot span eight digits, read as found or widened; more are
// a pattern or a row of words, squeezed into the network's width past reading. (On
// generated frames no number was read from such lines, and they were a fifth of the
// lines a frame of 1920 x 1080 read, a third of those of smaller frames.)
constexpr int LeastReadMarks = 6;
constexpr int MostReadMarks = 14;

bool MayHoldNumber(const TNumberLine& line)
{
    return line.Marks >= LeastReadMarks && line.Marks <= MostReadMarks;
}

// A line the locator measured short of its number (its first or last digit lost to a
// post beside it, a panel of another colour, grime) reads as another number, or as
// none. Where no line gave a number, the lines are read again with WidenedPitches more
// of the frame on either side.
constexpr double WidenedPitches = 1.5;
// A widened line may take in digits beside a number that is none (a date burned into
// the frame, another railway's longer number, a few digits of other markings). Its
// reading is taken only when its digits leave ClearEndColumns of the network's columns
// clear at either end, and reach across the line it was widened from to within
// CoverSlackColumns: else they run on past the region, or are other digits beside it.
constexpr int ClearEndColumns = 1;
constexpr double CoverSlackColumns = 3;
// Eight digits of a date, or of a longer number, pass those tests now and then, and
// their check digit holds one time in ten. A number is one alone on its row, so a
// widened reading is confirmed by reading the line widened by ConfirmingPitches: where
// the digits run on, that reads otherwise. (On generated sides without a number this
// keeps the share given one to what it was without widening, and loses few numbers.)
constexpr double ConfirmingPitches = 3;

cv::Rect WidenedRegion(const TNumberLine& line, const cv::Mat& grey, double pitches)
{
    const cv::Rect region = NetRegion(line, grey);
    const int extra = static_cast<int>(std::lround(pitches * line.Pitch));
    return cv::Rect(region.x - extra, region.y, region.width + 2 * extra, region.height) &
           cv::Rect(0, 0, grey.cols, grey.rows);
}

bool WidenedReadingHolds(const TCtcNumber& number, const TNumberLine& line, const cv::Rect& region)
{
    const double column = static_cast<double>(region.width) / LineNetColumns;
    const double lineFirst = (line.Box.x - region.x) / column;
    const double lineLast = (line.Box.br().x - region.x) / column - 1;
    return number.FirstDigitColumn >= ClearEndColumns && number.LastDigitColumn < LineNetColumns - ClearEndColumns &&
           number.FirstDigitColumn <= lineFirst + CoverSlackColumns && number.LastDigitColumn >= lineLast - CoverSlackColumns;
}

// Where the digits of a reading of `region` lie across it: from the first column that
// reads a digit to the last, and half a pitch on, for a digit's edges lie about that far
// either side of the columns that spell it. The line's box stays as found down.
cv::Rect ReachedBox(const TNumberLine& line, const TCtcNumber& number, const cv::Rect& region)
{
    const double column = static_cast<double>(region.width) / LineNetColumns;
    const double left = region.x + (number.FirstDigitColumn + 0.5) * column - 0.5 * line.Pitch;
    const double right = region.x + (number.LastDigitColumn + 0.5) * column + 0.5 * line.Pitch;
    const int x = static_cast<int>(std::lround(std::max<double>(left, region.x)));
    const int end = static_cast<int>(std::lround(std::min<double>(right, region.br().x)));
    return cv::Rect(x, line.Box.y, std::max(1, end - x), line.Box.height);
}

// The lines read in one pass of the network, each reading a candidate of the frame's;
// the number found is the surest reading at the threshold that `acceptable` lets pass.
template <typename TAcceptable>
void ReadRegions(const TLineNet& net, const cv::Mat& grey, const std::vector<TNumberLine>& lines,
                 const std::vector<cv::Rect>& regions, const TAcceptable& acceptable, TFrameRead& read,
                 double& bestConfidence, double& surestConfidence)
{
    const std::vector<TCtcNumber> numbers = net.Read(grey, regions);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TCandidateRead candidate;
        candidate.Line = lines[i];
        candidate.Text = numbers[i].Text;
        candidate.CheckDigitHolds = !candidate.Text.empty();
        candidate.Confidence = static_cast<std::int32_t>(std::floor(100 * numbers[i].Confidence));
        candidate.Votes = 1;
        read.Candidates.push_back(candidate);
        const double confidence = numbers[i].Confidence;
        if (IsWagonNumber(numbers[i].Text) && confidence > net.Threshold() && acceptable(i, numbers[i]) &&
            (!read.Found || confidence > bestConfidence)) {
            read.Found = true;
            read.Best = std::move(candidate);
            bestConfidence = confidence;
        } else if (!read.Found && (read.Candidates.size() == 1 || confidence > surestConfidence)) {
            read.Best = std::move(candidate);
            surestConfidence = confidence;
        }
    }
}

// The locator's lines, and the whole frame when it is shaped like a line, read with
// the network in one pass; where none gave a number, the lines widened in another.
TFrameRead ReadLinesWithNet(const TLineNet& net, const cv::Mat& grey, const std::vector<TNumberLine>& found,
                            const TFrameReadOptions& options)
{
    TFrameRead read;
    if (grey.empty())
        return read;
    std::vector<TNumberLine> lines;
    std::vector<cv::Rect> regions;
    if (grey.cols >= LineShapedAspect * grey.rows) {
        TNumberLine whole;
        whole.Box = cv::Rect(0, 0, grey.cols, grey.rows);
        whole.DigitHeight = grey.rows;
        lines.push_back(whole);
        regions.push_back(whole.Box);
    }
    const std::size_t count = std::min(found.size(), static_cast<std::size_t>(std::max(options.MaxCandidates, 0)));
    for (std::size_t i = 0; i < count; ++i)
        if (MayHoldNumber(found[i])) {
            lines.push_back(found[i]);
            regions.push_back(NetRegion(found[i], grey));
        }
    double bestConfidence = 0, surestConfidence = 0;
    ReadRegions(net, grey, lines, regions,
                [&](std::size_t i, const TCtcNumber&) { return !PartOfLongerRun(lines[i], found); }, read,
                bestConfidence, surestConfidence);
    if (read.Found)
        return read;
    std::vector<TNumberLine> widenedLines;
    std::vector<cv::Rect> widened;
    for (std::size_t i = 0; i < count; ++i)
        if (MayHoldNumber(found[i])) {
            widenedLines.push_back(found[i]);
            widened.push_back(WidenedRegion(found[i], grey, WidenedPitches));
        }
    ReadRegions(net, grey, widenedLines, widened,
                [&](std::size_t i, const TCtcNumber& number) {
                    return !PartOfLongerRun(widenedLines[i], found) && WidenedReadingHolds(number, widenedLines[i], widened[i]);
                },
                read, bestConfidence, surestConfidence);
    if (read.Found) {
        const cv::Rect confirming = WidenedRegion(read.Best.Line, grey, ConfirmingPitches);
        const TCtcNumber again = net.Read(grey, {confirming}).front();
        read.Found = again.Text == read.Best.Text && again.Confidence > net.Threshold();
        // The line was found short of its number: the box is where the digits read are.
        if (read.Found)
            read.Best.Line.Box = ReachedBox(read.Best.Line, again, confirming);
    }
    return read;
}

} // namespace

TFrameRead ReadFrame(const TRecognizerWorkspace& base, const cv::Mat& grey, const TFrameReadOptions& options)
{
    return ReadFrameWith(&base, 1, grey, options);
}

TFrameRead ReadFrame(const std::vector<TRecognizerWorkspace>& bases, const cv::Mat& grey,
                     const TFrameReadOptions& options)
{
    return ReadFrameWith(bases.data(), bases.size(), grey, options);
}

TFrameRead ReadFrame(const TLineNet& net, const cv::Mat& grey, const TFrameReadOptions& options)
{
    CheckFrame(grey);
    return ReadLinesWithNet(net, grey, FindNumberLines(grey, options.Search), options);
}

TFrameRead ReadFrame(const std::vector<TRecognizerWorkspace>& bases, const TLineNet& net, const cv::Mat& grey,
                     const TFrameReadOptions& options)
{
    CheckFrame(grey);
    CheckBases(bases.size());
    // The lines are found once, for both readers.
    const std::vector<TNumberLine> lines = FindNumberLines(grey, options.Search);
    TFrameRead read = ReadLinesWithNet(net, grey, lines, options);
    if (read.Found)
        return read;
    TFrameRead templates = ReadLinesWithTemplates(bases.data(), bases.size(), grey, lines, options);
    if (templates.Found || read.Candidates.empty())
        return templates;
    return read;
}
