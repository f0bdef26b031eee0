/*
 * Checks a template base file record by record, or draws its templates as a PNG or SVG picture.
 * The check keeps the bytes read beside the decoded records, since only the byte count tells which
 * records the file holds in full; its findings fill a table and then one verdict that sets the
 * exit code. The drawing computes a single layout in output pixels first, and both picture formats
 * follow it, so a template sits at the same place in either. Sizes are clamped before cells are
 * read, so a damaged record cannot lead the loops outside its array.
 */
#include "cli/BaseCommands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "ExitCode.h"
#include "FileExtension.h"
#include "LoadedBases.h"
#include "cli/Messages.h"
#include "cli/SvgText.h"
#include "cli/TextTable.h"
#include "engine/CompSym.h"
#include "platform/OutputFile.h"
#include "platform/PngWriter.h"
#include "strip/TemplateBase.h"

namespace {

// ---- base info ---------------------------------------------------------------------

struct TBaseBytes {
    std::vector<unsigned char> Bytes;  // at most the first 60,080
    std::optional<std::uintmax_t> Size;  // of the whole file; unknown for a long one that tells no size (in /proc)
    bool Longer = false;
};

TBaseBytes ReadBaseBytes(const std::string& fileName)
{
    TBaseFileStart start = ReadBaseFileStart(fileName);
    TBaseBytes base;
    // Judged by the bytes read, not by the size the system tells, which may be missing or too
    // small.
    base.Longer = start.Bytes.size() > SymbolBaseSize;
    if (!base.Longer)
        base.Size = start.Bytes.size();
    else if (start.FileSize > SymbolBaseSize)
        base.Size = start.FileSize;
    // Size and Longer are set before this move, which leaves the source's content unspecified.
    base.Bytes = std::move(start.Bytes);
    // Cuts off what follows a whole base; a shorter file keeps its length, from which RunBaseInfo
    // works out how much of each record is there.
    base.Bytes.resize(std::min(base.Bytes.size(), SymbolBaseSize));
    return base;
}

// Findings on one record. When Held is false only BytesHeld and Notes are filled; Min and Max mean
// something only when HasArea is set.
struct TRecordReport {
    bool Held = false;          // the file holds the whole record
    std::size_t BytesHeld = 0;  // of a record cut off
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool HasArea = false;       // the used area holds a value
    std::int32_t Min = 0;
    std::int32_t Max = 0;
    // Set by a size or an intensity out of range, not by a missing or an empty record.
    bool OutsideModel = false;
    std::vector<std::string> Notes;
};

std::string Plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Here bytesHeld counts from the record's start to the end of the bytes read, so it may exceed one
// record.
TRecordReport ReportRecord(const TSymbolImage& image, std::size_t bytesHeld)
{
    TRecordReport report;
    report.Held = bytesHeld >= SymbolRecordSize;
    // A record cut off is not measured, because its values cannot all come from the file.
    if (!report.Held) {
        report.BytesHeld = bytesHeld;
        report.Notes.push_back(bytesHeld == 0 ? "not in the file"
                                              : "not in the file (only " + std::to_string(bytesHeld) + " of its " +
                                                    std::to_string(SymbolRecordSize) + " bytes)");
        return report;
    }
    report.Width = image.Width;
    report.Height = image.Height;
    // The area the matcher reads, clamped as it clamps.
    const std::int32_t columns = std::clamp(image.Width, 0, SymbolColumns);
    const std::int32_t rows = std::clamp(image.Height, 0, MaxTemplateHeight);
    // A width of -3 is read as 0: the record gets this note, the loops below visit no cell, and
    // the note on an empty record follows.
    if (columns != image.Width) {
        report.OutsideModel = true;
        report.Notes.push_back("width " + std::to_string(image.Width) + " outside 0.." +
                               std::to_string(SymbolColumns) + ", read as " + std::to_string(columns));
    }
    if (rows != image.Height) {
        report.OutsideModel = true;
        report.Notes.push_back("height " + std::to_string(image.Height) + " outside 0.." +
                               std::to_string(MaxTemplateHeight) + ", read as " + std::to_string(rows));
    }
    // The two bounds below hold a value only once this count is above zero.
    std::size_t outside = 0;
    std::int32_t outsideMin = 0;
    std::int32_t outsideMax = 0;
    for (std::int32_t x = 0; x < columns; ++x)
        for (std::int32_t y = 0; y < rows; ++y) {
            const std::int32_t value = image.Columns[x][y];
            // The first value seeds both bounds; starting from the initial zeros would report a
            // minimum of 0 for an area whose values are all above it.
            report.Min = report.HasArea ? std::min(report.Min, value) : value;
            report.Max = report.HasArea ? std::max(report.Max, value) : value;
            report.HasArea = true;
            if (value < MinIntensity || value > MaxIntensity) {
                // The count must still be the old one here, as zero marks the first value found
                // outside.
                outsideMin = outside == 0 ? value : std::min(outsideMin, value);
                outsideMax = outside == 0 ? value : std::max(outsideMax, value);
                ++outside;
            }
        }
    if (outside > 0) {
        report.OutsideModel = true;
        std::string range = std::to_string(outsideMin);
        // One distinct value is given alone: 300 found twice reads "(300)", while 300 and -5 read
        // "(-5 to 300)".
        if (outsideMax != outsideMin)
            range += " to " + std::to_string(outsideMax);
        report.Notes.push_back(Plural(outside, "intensity", "intensities") + " outside " + std::to_string(MinIntensity) + ".." +
                               std::to_string(MaxIntensity) + " (" + range + ")");
    }
    // Either clamped size being 0 is enough to get here; this adds a note but does not put the
    // record outside the model.
    if (!report.HasArea)
        report.Notes.push_back("empty: never matches");
    return report;
}

std::string SizeLine(const TBaseBytes& base)
{
    const std::string whole = std::to_string(SymbolBaseSize);
    if (base.Longer) {
        const std::string size = base.Size ? std::to_string(*base.Size) + " bytes" : "more than " + whole + " bytes";
        return "size " + size + ": longer than a base, only the first " + whole + " bytes are read";
    }
    // The bytes were not cut here, so their count is the file's size. With records of 6,008 bytes,
    // a file of 15,000 gives 2 whole records and 2,984 bytes left over.
    const std::size_t size = base.Bytes.size();
    if (size == SymbolBaseSize)
        return "size " + whole + " bytes (a whole base)";
    return "size " + std::to_string(size) + " bytes: " +
           Plural(size / SymbolRecordSize, "whole record", "whole records") + " of " + std::to_string(SymbolCount) +
           ", " + std::to_string(size % SymbolRecordSize) + " bytes left over";
}

// ---- base render -------------------------------------------------------------------

// Digits 0..9 for the labels, 3 by 5 dots, top row first.
const char* const LabelGlyphs[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
};

constexpr std::uint32_t RenderBackground = RgbColor(52, 60, 76);
constexpr std::uint32_t RenderLabel = RgbColor(230, 230, 230);

// Where everything goes, in output pixels.
struct TRenderLayout {
    int Scale = 1;
    int Dot = 1;                       // a label glyph's dot
    int Top = 0;                       // of the templates
    int LabelTop = 0;
    int Width = 0;
    int Height = 0;
    std::int32_t Columns[SymbolCount] = {};  // used, clamped as the matcher clamps
    std::int32_t Rows[SymbolCount] = {};
    int Left[SymbolCount] = {};        // of each slot
    int SlotWidth[SymbolCount] = {};
};

// Lays the slots out from left to right, templates aligned at the top and labels on one line below
// the tallest. At scale 4 the margin is 8, so a first template 5 columns wide starts at 8, takes
// 20 pixels, and the next slot starts at 36.
TRenderLayout RenderLayout(const TSymbolRecognizer& base, int scale)
{
    TRenderLayout layout;
    layout.Scale = scale;
    // Half the scale, rounded up: scale 4 gives 2, scale 5 gives 3.
    layout.Dot = std::max(1, (scale + 1) / 2);
    const int margin = 2 * scale;
    const int gap = 2 * scale;
    int tallest = 0;
    int x = margin;
    for (int k = 0; k < SymbolCount; ++k) {
        layout.Columns[k] = std::clamp(base.Templates[k].Width, 0, SymbolColumns);
        layout.Rows[k] = std::clamp(base.Templates[k].Height, 0, MaxTemplateHeight);
        tallest = std::max(tallest, layout.Rows[k]);
        layout.Left[k] = x;
        // At least as wide as a label, so that an empty template still leaves room for its digit.
        layout.SlotWidth[k] = std::max(layout.Columns[k] * scale, 3 * layout.Dot);
        x += layout.SlotWidth[k] + (k + 1 < SymbolCount ? gap : margin);
    }
    layout.Width = x;
    layout.Top = margin;
    // One scale of space parts the tallest template from the labels: at scale 4 with 9 rows this
    // is 8 + 36 + 4 = 48.
    layout.LabelTop = margin + tallest * scale + scale;
    layout.Height = layout.LabelTop + 5 * layout.Dot + margin;
    return layout;
}

// Clamping first draws an out of range value as the nearest end of the range; the cast alone would
// keep the low 8 bits and turn 300 into 44.
std::uint8_t Grey(std::int32_t value)
{
    return static_cast<std::uint8_t>(std::clamp(value, MinIntensity, MaxIntensity));
}

std::string RenderPng(const TSymbolRecognizer& base, const TRenderLayout& layout)
{
    TPicture picture(layout.Width, layout.Height, RenderBackground);
    const int s = layout.Scale;
    for (int k = 0; k < SymbolCount; ++k) {
        const TSymbolImage& image = base.Templates[k];
        for (std::int32_t x = 0; x < layout.Columns[k]; ++x)
            for (std::int32_t y = 0; y < layout.Rows[k]; ++y) {
                const std::uint8_t level = Grey(image.Columns[x][y]);
                const std::uint32_t color = RgbColor(level, level, level);
                // One template cell becomes a square of s by s pixels.
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx)
                        picture.SetPixel(layout.Left[k] + x * s + dx, layout.Top + y * s + dy, color);
            }
        // Centres the label; the slot is never narrower than three dots, so the difference cannot
        // be negative. A slot of 20 with dots of 2 moves it 7 pixels in.
        const int labelLeft = layout.Left[k] + (layout.SlotWidth[k] - 3 * layout.Dot) / 2;
        for (int row = 0; row < 5; ++row)
            for (int dot = 0; dot < 3; ++dot) {
                if (LabelGlyphs[k][row][dot] != '#')
                    continue;
                for (int dy = 0; dy < layout.Dot; ++dy)
                    for (int dx = 0; dx < layout.Dot; ++dx)
                        picture.SetPixel(labelLeft + dot * layout.Dot + dx, layout.LabelTop + row * layout.Dot + dy,
                                         RenderLabel);
            }
    }
    return EncodePng(picture);
}

std::string RenderSvg(const TSymbolRecognizer& base, const TRenderLayout& layout)
{
    const int s = layout.Scale;
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << layout.Width << "\" height=\"" << layout.Height
        << "\" viewBox=\"0 0 " << layout.Width << ' ' << layout.Height << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"" << SvgColor(RenderBackground) << "\"/>\n";
    for (int k = 0; k < SymbolCount; ++k) {
        const TSymbolImage& image = base.Templates[k];
        svg << "<g class=\"template\" id=\"template-" << k << "\" shape-rendering=\"crispEdges\">\n";
        // One rectangle per run of equal grey in a row.
        for (std::int32_t y = 0; y < layout.Rows[k]; ++y)
            for (std::int32_t x = 0; x < layout.Columns[k];) {
                // Runs are compared after clamping, so different values beyond the same end of the
                // range join into one rectangle. Greys 10, 10, 40 give a rectangle two cells wide
                // and one a single cell wide.
                const std::uint8_t level = Grey(image.Columns[x][y]);
                std::int32_t end = x + 1;
                while (end < layout.Columns[k] && Grey(image.Columns[end][y]) == level)
                    ++end;
                svg << "<rect x=\"" << layout.Left[k] + x * s << "\" y=\"" << layout.Top + y * s << "\" width=\""
                    << (end - x) * s << "\" height=\"" << s << "\" fill=\"" << SvgColor(RgbColor(level, level, level))
                    << "\"/>\n";
                // The loop header has no step of its own; this moves on to the next run, and end
                // is at least x + 1, so the loop ends.
                x = end;
            }
        svg << "</g>\n";
        // A digit's cap height is about 0.73 of the font size.
        svg << "<text class=\"label\" x=\"" << SvgNumber(layout.Left[k] + layout.SlotWidth[k] / 2.0) << "\" y=\""
            << layout.LabelTop + 5 * layout.Dot << "\" text-anchor=\"middle\" font-size=\""
            << SvgNumber(5 * layout.Dot / 0.73)
            << "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" fill=\"" << SvgColor(RenderLabel)
            << "\">" << k << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace

// Returns ExitSuccess for a whole base within the model, ExitBadInput for a damaged one, and
// ExitFailure when the file cannot be read.
int RunBaseInfo(const std::string& fileName, std::ostream& out, std::ostream& err)
{
    TBaseBytes base;
    try {
        base = ReadBaseBytes(fileName);
    } catch (const std::runtime_error& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    TRecognizerWorkspace recognizer;
    // A short file is loaded too, so that its whole records can still be reported.
    LoadSymbolBase(*recognizer, base.Bytes.data(), base.Bytes.size());

    out << "template base " << EscapeControls(fileName) << '\n' << SizeLine(base) << '\n';
    std::vector<std::vector<std::string>> rows;
    std::size_t outsideModel = 0;
    for (std::size_t k = 0; k < SymbolCount; ++k) {
        const std::size_t start = k * SymbolRecordSize;
        // The comparison keeps the unsigned subtraction from wrapping. In a file of 15,000 bytes
        // with records of 6,008, record 2 starts at 12,016 and has 2,984 bytes; record 3 would
        // start past the end and has 0.
        const std::size_t held = base.Bytes.size() > start ? base.Bytes.size() - start : 0;
        const TRecordReport report = ReportRecord(recognizer->Templates[k], held);
        // A dash marks a value that is not known, so that it is not taken for a real 0.
        const auto number = [&](bool known, std::int32_t value) { return known ? std::to_string(value) : "-"; };
        std::string notes;
        for (const std::string& note : report.Notes)
            notes += (notes.empty() ? "" : "; ") + note;
        rows.push_back({std::to_string(k), number(report.Held, report.Width), number(report.Held, report.Height),
                        number(report.HasArea, report.Min), number(report.HasArea, report.Max), notes});
        // Counts records, not faults: one with a bad width and bad intensities adds 1.
        if (report.OutsideModel)
            ++outsideModel;
    }
    WriteTable(out, {"record", "width", "height", "min", "max", "notes"}, rows);

    std::vector<std::string> damage;
    // Longer needs its own test, because the bytes of a longer file were cut to exactly
    // SymbolBaseSize.
    if (base.Longer || base.Bytes.size() != SymbolBaseSize)
        damage.push_back("not " + std::to_string(SymbolBaseSize) + " bytes");
    if (outsideModel > 0)
        damage.push_back(Plural(outsideModel, "record", "records") + " with values outside the data model");
    if (damage.empty()) {
        out << "base sound: ten whole records, every value inside the data model\n";
        return ExitSuccess;
    }
    // The list is not empty here, so its first entry exists; the loop adds the others after
    // commas.
    out << "base damaged: " << damage[0];
    for (std::size_t n = 1; n < damage.size(); ++n)
        out << ", " << damage[n];
    out << '\n';
    return ExitBadInput;
}

// Checks the scale, the extension and the output path before loading the base, so a bad argument
// costs no reading.
int RunBaseRender(const TBaseRenderOptions& options, std::ostream& out, std::ostream& err)
{
    if (options.Scale < 1 || options.Scale > MaxRenderScale) {
        Report(err, "scale " + std::to_string(options.Scale) + " is outside 1.." + std::to_string(MaxRenderScale));
        return ExitFailure;
    }
    const std::string extension = LowerCaseExtension(options.Out);
    if (extension != ".png" && extension != ".svg") {
        Report(err, options.Out + ": give the picture a name ending in .png or .svg");
        return ExitFailure;
    }
    try {
        // Must come before the write, or a picture named like the base could replace the file it
        // is drawn from.
        RefuseOutputOverInputs(options.Out, {options.File});
    } catch (const TOutputFileError& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    // Unlike RunBaseInfo, this needs a complete base; the loader is handed err for its message, so
    // nothing is added here.
    const std::optional<TRecognizerWorkspace> base = LoadCompleteBaseOrReport(options.File, err);
    if (!base)
        return ExitFailure;

    const TRenderLayout layout = RenderLayout(**base, options.Scale);
    try {
        // The whole picture is built in memory before the write function is entered.
        WriteOutputFile(options.Out, extension == ".png" ? RenderPng(**base, layout) : RenderSvg(**base, layout));
    } catch (const TOutputFileError& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    out << "wrote " << EscapeControls(options.Out) << ": ten templates at scale " << options.Scale << ", "
        << layout.Width << " x " << layout.Height << " pixels\n";
    return ExitSuccess;
}
