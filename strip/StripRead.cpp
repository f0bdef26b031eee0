/*
 * Turns one scan of a strip picture into the report the outputs share. RecognizePicture takes one
 * of two paths: the peak path lets RecognizeLine scan, pick and time itself, while the decoder
 * path scans to a distance table, decodes that table and times both steps. Both paths hand their
 * text and a scan trace to ReportRead. The decoder path then marks its digits on the finished
 * report, so MarkDecoded has to run after ReportRead has filled the positions.
 */
#include "strip/StripRead.h"

#include <algorithm>
#include <cmath>

#include "platform/SystemClock.h"

namespace {

// Holds a reference, not a copy: the vector has to outlive the sink, and Clear empties the
// caller's own lines.
class TProtocolLines final : public TProtocolSink {
public:
    explicit TProtocolLines(std::vector<std::string>& lines) : lines_(lines) {}
    void Clear() override { lines_.clear(); }
    void AddLine(const std::string& line) override { lines_.push_back(line); }

private:
    std::vector<std::string>& lines_;
};

void RecognizeByPeaks(TSymbolRecognizer& workspace, const TPicture& picture, std::int32_t threshold,
                      std::string_view expected, TPictureRecognition& recognition)
{
    TProtocolLines protocol(recognition.Protocol);
    TSystemClock clock;
    TScanTrace trace;
    const TLineResult line = RecognizeLine(workspace, picture, threshold, protocol, clock, &trace);
    recognition.Read = ReportRead(line.RecognizedText, expected, trace);
    recognition.ElapsedMSec = line.ElapsedMSec;
}

// Timed as RecognizeLine times the peak picking: the scan and the decoding. The report's
// positions keep the peak picking's decisions on the same scan beside the decoder's.
void RecognizeByDecoder(TSymbolRecognizer& workspace, const TPicture& picture, std::int32_t threshold,
                        std::string_view expected, TPictureRecognition& recognition)
{
    TSystemClock clock;
    // The two clock readings enclose the scan and the decoding alone; building the report and
    // picking the peaks below stay out of the reported time.
    const TDateTime start = TimeOfDayToDateTime(clock.LocalTimeOfDay());
    const TDistanceTable distances = ScanDistances(workspace, picture);
    const TDecoding decoding = DecodeNumber(distances);
    recognition.ElapsedMSec = ElapsedMSec(start, TimeOfDayToDateTime(clock.LocalTimeOfDay()));

    // The peaks are picked from the same distances only for their trace: their text is dropped and
    // the decoder's text is reported.
    recognition.Read = ReportRead(decoding.Best.Text, expected, PickPeaks(distances, picture.Width(), threshold).Trace);
    MarkDecoded(recognition.Read, decoding);
    for (const TScanEntry& entry : DecodedEntries(decoding, distances))
        recognition.Protocol.push_back(ProtocolLine(entry));
    recognition.Decoding = decoding;
}

} // namespace

TReadReport ReportRead(const std::string& text, std::string_view expected, const TScanTrace& trace)
{
    TReadReport report;
    report.Text = text;
    report.Verdict = VerdictAgainst(text, expected);
    // A Symbol of -1 marks the first entry the scan did not reach and ends the loop, and the
    // shorter of the two tables bounds it.
    report.CheckDigit = CheckDigitOf(text);
    // The scanned entries form a prefix of the table; the picking examined each of them.
    for (std::size_t k = 0; k < trace.Table.size() && k < trace.Verdicts.size() && trace.Table[k].Symbol != -1; ++k)
        report.Positions.push_back({static_cast<std::int32_t>(k), trace.Table[k], trace.Verdicts[k]});
    return report;
}

TPictureRecognition RecognizePicture(TSymbolRecognizer& workspace, const TPicture& picture, std::int32_t threshold,
                                     std::string_view expected, TPicking picking)
{
    TPictureRecognition recognition;
    if (picking == TPicking::Decoder)
        RecognizeByDecoder(workspace, picture, threshold, expected, recognition);
    else
        RecognizeByPeaks(workspace, picture, threshold, expected, recognition);
    return recognition;
}

TPeakPicking PickPeaks(const TDistanceTable& distances, std::int32_t pictureWidth, std::int32_t threshold)
{
    TPeakPicking picking;
    picking.Trace.Table = ScanTableOf(distances, pictureWidth);
    TDiscardedProtocol sink;
    picking.Text = PickSymbols(picking.Trace.Table, threshold, sink, &picking.Trace.Verdicts);
    return picking;
}

void MarkDecoded(TReadReport& report, const TDecoding& decoding)
{
    // The report's positions are the scan's, position k at index k.
    for (std::size_t i = 0; i < decoding.Best.Text.size(); ++i) {
        // A position beyond the report is passed over, and a negative one becomes a huge index
        // that the next line rejects too. A text longer than its positions throws from at().
        const auto k = static_cast<std::size_t>(decoding.Best.Positions.at(i));
        if (k < report.Positions.size())
            report.Positions[k].Decoded = decoding.Best.Text[i] - '0';
    }
}

std::int32_t DigitConfidence(const TTemplateDistances& at, std::int32_t digit)
{
    // As ClassifyDistances rates the nearest: a distance of NoDistance never counts.
    std::int32_t nearestOther = NoDistance;
    for (std::int32_t k = 0; k < SymbolCount; ++k)
        if (k != digit)
            nearestOther = std::min(nearestOther, at.Of[k]);
    // Distances of 40 for the digit and 50 for the nearest other are rated by
    // ComputeConfidence(40, 50); 50 against 50 gives 0. A digit at NoDistance gives 0 as well,
    // since nearestOther cannot exceed NoDistance.
    const std::int32_t own = at.Of[digit];
    return own < nearestOther ? ComputeConfidence(own, nearestOther) : 0;
}

std::vector<TScanEntry> DecodedEntries(const TDecoding& decoding, const TDistanceTable& distances)
{
    std::vector<TScanEntry> entries;
    for (std::size_t i = 0; i < decoding.Best.Text.size(); ++i) {
        const std::int32_t digit = decoding.Best.Text[i] - '0';
        const TTemplateDistances& at = distances.at(static_cast<std::size_t>(decoding.Best.Positions.at(i)));
        entries.push_back({DigitConfidence(at, digit), digit});
    }
    return entries;
}

double RoundedMeasure(double value)
{
    // A value of -0.004 becomes -0.4, rounds to -0 and stays -0 after the division; adding 0.0
    // makes it 0. A value of 12.346 gives 12.35.
    return std::round(value * 100) / 100 + 0.0;
}
