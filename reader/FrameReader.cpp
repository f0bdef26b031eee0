#include "FrameReader.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <tuple>

#include "Clock.h"
#include "StripMaker.h"
#include "WagonNumber.h"

namespace {

constexpr int WagonNumberDigits = 8;
// A wagon number's first digit tells the kind of wagon: 2 (boxcars) to 9; no wagon's
// number begins with 0 or 1, though 00000000 and its like pass the check digit.
constexpr char FirstKindDigit = '2';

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
// Strips that must read one number for it to count as found: a misread passes the
// check digit one time in ten, but seldom the same misread twice.
constexpr int VotesToConfirm = 2;
// The least confidence, per cent, of the digits of a number found: misreads of rust
// and of letters that pass the check digit twice fit the templates far worse.
constexpr std::int32_t MinConfirmedConfidence = 22;

TNumberLine Varied(const TNumberLine& line, const TStripVariant& variant)
{
    TNumberLine varied = line;
    const double middle = line.Top + (0.5 + variant.Shift) * line.DigitHeight;
    varied.DigitHeight = line.DigitHeight * variant.HeightScale;
    varied.Top = middle - 0.5 * varied.DigitHeight;
    return varied;
}

// The smallest confidence of the digits the scan accepted; 0 with none.
std::int32_t SmallestConfidence(const TScanTrace& trace)
{
    std::int32_t smallest = -1;
    for (std::size_t p = 0; p < trace.Verdicts.size() && p < trace.Table.size(); ++p)
        if (trace.Verdicts[p] == TPickVerdict::Accepted)
            smallest = smallest < 0 ? trace.Table[p].Confidence : std::min(smallest, trace.Table[p].Confidence);
    return std::max(smallest, 0);
}

// A read whose check digit holds first, then the better confirmed, then one of eight
// digits, then the surer.
bool Likelier(const TCandidateRead& a, const TCandidateRead& b)
{
    return std::make_tuple(a.CheckDigitHolds, a.Votes, a.Text.size() == WagonNumberDigits, a.Confidence,
                           a.Line.Score) > std::make_tuple(b.CheckDigitHolds, b.Votes,
                                                          b.Text.size() == WagonNumberDigits, b.Confidence,
                                                          b.Line.Score);
}

// Whether a line of this many digit positions may hold the number: the locator may
// take a rivet for one more, or miss a broken digit at an end.
bool NearNumberLength(int marks)
{
    return std::abs(marks - WagonNumberDigits) <= 1;
}

// Whether a read confirms a number: a number's first digit tells a kind of wagon, its
// digits stand at every position of its line, where a line of words has gaps, and the
// templates fit them clearly.
bool Confirmed(const TCandidateRead& read)
{
    return read.CheckDigitHolds && read.Text[0] >= FirstKindDigit && read.Votes >= VotesToConfirm &&
           read.Confidence >= MinConfirmedConfidence && NearNumberLength(read.Line.Marks) &&
           read.Line.FilledMarks == read.Line.Marks;
}

TCandidateRead ReadStrip(const TRecognizerWorkspace& base, const cv::Mat& grey, const TNumberLine& line,
                         std::int32_t threshold)
{
    TCandidateRead read;
    read.Line = line;
    read.Strip = MakeStrip(grey, line);
    if (read.Strip.Width() == 0)
        return read;
    // A fresh copy for every read, so that no read sees what an earlier one left.
    TRecognizerWorkspace workspace = base;
    TDiscardedProtocol sink;
    TFixedClock clock;
    TScanTrace trace;
    read.Text = RecognizeLine(*workspace, read.Strip, threshold, sink, clock, &trace).RecognizedText;
    read.CheckDigitHolds = HasValidCheckDigit(read.Text);
    read.Confidence = SmallestConfidence(trace);
    return read;
}

// The line read from its variants, up to the first read that confirms a number; else
// the likeliest read. The result keeps the line as found. Only a line of about eight
// digit positions can be the number: any other is read once, for what it shows.
TCandidateRead ReadLine(const TRecognizerWorkspace& base, const cv::Mat& grey, const TNumberLine& line,
                        std::int32_t threshold)
{
    const std::size_t variants = NearNumberLength(line.Marks) ? std::size(StripVariants) : 1;
    std::vector<TCandidateRead> reads;
    for (std::size_t v = 0; v < variants; ++v) {
        reads.push_back(ReadStrip(base, grey, Varied(line, StripVariants[v]), threshold));
        // Each read counts the strips that read its text, and is as sure as the surest.
        for (TCandidateRead& read : reads) {
            read.Votes = 0;
            for (const TCandidateRead& other : reads)
                if (other.Text == read.Text) {
                    ++read.Votes;
                    read.Confidence = std::max(read.Confidence, other.Confidence);
                }
        }
        reads.back().Line = line;
        if (Confirmed(reads.back()))
            return reads.back();
    }
    TCandidateRead best = *std::min_element(reads.begin(), reads.end(), Likelier);
    best.Line = line;
    return best;
}

} // namespace

TFrameRead ReadFrame(const TRecognizerWorkspace& base, const cv::Mat& grey, const TFrameReadOptions& options)
{
    if (!grey.empty() && grey.type() != CV_8UC1)
        throw std::invalid_argument("a frame to read must have 8-bit grey pixels (CV_8UC1)");
    TFrameRead read;
    const std::vector<TNumberLine> lines = FindNumberLines(grey, options.Search);
    const std::size_t count = std::min(lines.size(), static_cast<std::size_t>(std::max(options.MaxCandidates, 0)));
    for (std::size_t i = 0; i < count && !read.Found; ++i) {
        read.Candidates.push_back(ReadLine(base, grey, lines[i], options.Threshold));
        read.Found = Confirmed(read.Candidates.back());
    }
    const auto best = std::min_element(read.Candidates.begin(), read.Candidates.end(), Likelier);
    if (best != read.Candidates.end())
        read.Best = *best;
    return read;
}
