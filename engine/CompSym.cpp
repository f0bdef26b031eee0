#include "engine/CompSym.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Abstr.h"
#include "engine/FastMatch.h"
#include "engine/RegularFile.h"

namespace {

std::int32_t ReadInt32(const unsigned char* bytes)
{
    const std::uint32_t value = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                                (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
    return static_cast<std::int32_t>(value);
}

void DecodeSymbolRecord(TSymbolImage& image, const unsigned char* record)
{
    for (int x = 0; x < SymbolColumns; ++x)
        for (int y = 0; y < ColumnRows; ++y)
            image.Columns[x][y] = ReadInt32(record + 120 * x + 4 * y);
    image.Width = ReadInt32(record + 6'000);
    image.Height = ReadInt32(record + 6'004);
}

void AppendInt32(std::string& bytes, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFFu));
}

} // namespace

std::string EncodeSymbolBase(const TSymbolImage (&templates)[SymbolCount])
{
    std::string bytes;
    bytes.reserve(SymbolBaseSize);
    for (const TSymbolImage& image : templates) {
        for (const TColumn& column : image.Columns)
            for (std::int32_t value : column)
                AppendInt32(bytes, value);
        AppendInt32(bytes, image.Width);
        AppendInt32(bytes, image.Height);
    }
    return bytes;
}

void LoadSymbolBase(TSymbolRecognizer& recognizer, const unsigned char* bytes, std::size_t size)
{
    // Only whole records: a template never mixes new columns with an old width and height.
    const std::size_t records = std::min<std::size_t>(size / SymbolRecordSize, SymbolCount);
    for (std::size_t k = 0; k < records; ++k)
        DecodeSymbolRecord(recognizer.Templates[k], bytes + k * SymbolRecordSize);
}

void LoadSymbolBase(TSymbolRecognizer& recognizer, const std::string& fileName)
{
    // The base is only read, so a read-only file loads.
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty())
        return;
    std::vector<unsigned char> bytes;
    if (ReadUpTo(file.Descriptor.Get(), bytes, SymbolBaseSize).Error != 0)
        return;
    LoadSymbolBase(recognizer, bytes.data(), bytes.size());
}

void CaptureWindow(TSymbolRecognizer& recognizer, const TPicture& picture, std::int32_t x0, std::int32_t x1)
{
    if (x1 < x0)
        SwapInt(x0, x1);
    TSymbolImage& window = recognizer.Window;
    window.Width = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x1} - x0, SymbolColumns));
    window.Height = CapturedRows(picture);
    for (std::int32_t i = 0; i < window.Width; ++i)
        CaptureColumn(window.Columns[i], picture, std::int64_t{x0} + i);
}

std::int32_t CapturedRows(const TPicture& picture)
{
    return std::min(picture.Height(), ColumnRows);
}

void CaptureColumn(TColumn& column, const TPicture& picture, std::int64_t x)
{
    const std::int32_t rows = CapturedRows(picture);
    for (std::int32_t y = 0; y < rows; ++y)
        column[y] = static_cast<std::int32_t>(picture.Pixel(x, y) & 0xFFu);
}

std::int32_t TemplateDistance(TSymbolRecognizer& recognizer, std::int32_t k, TMatcher matcher)
{
    if (k < 0 || k >= SymbolCount)
        return NoDistance;
    const TSymbolImage& symbol = recognizer.Templates[k];
    const TSymbolImage& window = recognizer.Window;
    const TComparedColumns columns = ComparedColumns(symbol, window.Width, recognizer.ColumnOffset);
    std::int32_t sum = 0;
    for (std::int32_t i = columns.First; i < columns.End; ++i)
        sum += TemplateColumnDistance(symbol.Columns[i], window.Columns[i + recognizer.ColumnOffset], columns.Rows,
                                      matcher);
    return DistanceOfColumns(sum);
}

TComparedColumns ComparedColumns(const TSymbolImage& symbol, std::int32_t windowWidth, std::int32_t columnOffset)
{
    // The template's own extent; the window bounds it, through the column offset. In 64
    // bits: a damaged workspace may hold any offset.
    const TComparedExtent extent = ComparedExtent(symbol, SymbolColumns);
    const std::int64_t first = std::max<std::int64_t>(0, -std::int64_t{columnOffset});
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{std::clamp(windowWidth, 0, SymbolColumns)} - columnOffset, extent.Columns);
    const auto clampedFirst = static_cast<std::int32_t>(std::min<std::int64_t>(first, SymbolColumns));
    return {clampedFirst, static_cast<std::int32_t>(std::max<std::int64_t>(end, clampedFirst)), extent.Rows};
}

TComparedExtent ComparedExtent(const TSymbolImage& symbol, std::int32_t windowWidth)
{
    return {std::min(std::clamp(windowWidth, 0, SymbolColumns), std::clamp(symbol.Width, 0, SymbolColumns)),
            std::clamp(symbol.Height, 0, MaxTemplateHeight)};
}

std::int32_t TemplateColumnDistance(const TColumn& templateColumn, const TColumn& windowColumn, std::int32_t rows,
                                    TMatcher matcher)
{
    return ColumnContribution(MatchColumnWith(matcher, templateColumn, windowColumn, rows).Distance);
}

std::int32_t DistanceOfColumns(std::int32_t columnSum)
{
    return columnSum == 0 ? NoDistance : columnSum;
}

std::int32_t ComputeConfidence(std::int32_t best, std::int32_t second)
{
    // Extended precision, each step rounded to nearest: best 40 and second 63 give
    // exactly 57.5 and so 58, where double precision lands below 57.5. lrint rounds in
    // the default mode, to nearest with ties to even, and unlike nearbyint need not
    // save and restore the floating-point state, which cost a quarter of a training.
    const long double quotient = static_cast<long double>(second - best) / best;
    const long double percent = quotient * 100;
    return static_cast<std::int32_t>(std::lrint(percent));
}

TClassification ClassifyDistances(const std::int32_t (&distances)[SymbolCount])
{
    // Strict comparisons: of equal distances the lower index wins, and a tie for
    // the nearest leaves second equal to best.
    std::int32_t best = NoDistance;
    std::int32_t second = NoDistance;
    std::int32_t chosen = 0;
    for (std::int32_t k = 0; k < SymbolCount; ++k) {
        const std::int32_t d = distances[k];
        if (d < best) {
            second = best;
            best = d;
            chosen = k;
        } else if (d < second) {
            second = d;
        }
    }
    return {chosen, ComputeConfidence(best, second)};
}

TTemplateDistances WindowDistances(TSymbolRecognizer& recognizer, TMatcher matcher)
{
    TTemplateDistances distances;
    for (std::int32_t k = 0; k < SymbolCount; ++k)
        distances.Of[k] = TemplateDistance(recognizer, k, matcher);
    return distances;
}

void ClassifyWindow(TSymbolRecognizer& recognizer, TMatcher matcher)
{
    const TClassification result = ClassifyDistances(WindowDistances(recognizer, matcher).Of);
    recognizer.Confidence = result.Confidence;
    recognizer.BestSymbol = result.Symbol;
}

std::int32_t GetConfidence(const TSymbolRecognizer& recognizer)
{
    return recognizer.Confidence;
}

std::int32_t GetSymbol(const TSymbolRecognizer& recognizer)
{
    return recognizer.BestSymbol;
}
