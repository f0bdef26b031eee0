/*
 * Builds the SVG text of one trace: the enlarged picture on top, the matched columns in two lanes
 * under it, then the confidence curve with its axes and a legend. PlotGeometry first fixes the
 * scale and vertical positions from the run, and the Draw functions share that geometry, so a
 * window position has the same x in the picture, the lanes and the curve. They append to one
 * stream, and since SVG paints in document order, the order of the calls in TracePlot decides what
 * covers what.
 */
#include "TracePlot.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

#include "cli/ReadReport.h"
#include "cli/SvgText.h"

namespace {

constexpr int PlotLeft = 84;          // room for the confidence axis
constexpr int PlotRight = 28;
// The legend relies on this too: its third entry starts at 84 + 215 + 200 = 499.
constexpr int PlotMinWidth = 660;     // room for the title over a narrow picture
constexpr int PlotPictureWidth = 880; // what the enlarged picture aims at
constexpr int PlotMaxScale = 14;
constexpr int PlotPictureTop = 70;
constexpr int PlotLaneHeight = 18;
constexpr int PlotCurveHeight = 300;
// Y() keeps this strip free, so a peak at the top of the scale still has its digit inside the
// curve area.
constexpr int PlotHeadroom = 30;      // above the highest peak, for its digit
constexpr const char* PlotFont = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
constexpr const char* AcceptedColor = "#e0661b";
constexpr const char* CurveColor = "#2b5c9e";
constexpr const char* ThresholdColor = "#c62828";
constexpr const char* DecodedColor = "#00897b";
constexpr double DecodedMarkRadius = 9;  // from the centre of the decoder's diamond to a corner

std::string TickLabel(int decade)
{
    static const char* const Labels[] = {"1", "10", "100", "1k", "10k", "100k", "1M", "10M", "100M", "1G", "10G"};
    // Confidences are 32-bit, so PlotGeometry gives at most 10 decades and the table covers them;
    // a higher decade would be written like "1e11".
    return decade < static_cast<int>(std::size(Labels)) ? Labels[decade] : "1e" + std::to_string(decade);
}

// Layout in SVG units, filled once by PlotGeometry. The heights stack downwards, each from the one
// before, so a change to one part moves all that lies below it.
struct TPlotGeometry {
    int Scale;
    int Columns;       // picture columns on the x axis, at least 1
    int Rows;          // picture rows shown
    double Left;       // x of the picture's left edge
    int Width;         // of the whole drawing
    int PictureTop;
    int LanesTop;
    int CurveTop;
    int CurveBottom;
    int Height;
    int Decades;       // of the confidence axis

    double X(double column) const { return Left + column * Scale; }
    // The half column puts marks over the middle of the enlarged pixel: with scale 8, column 3
    // spans 108 to 116 and its centre is 112.
    double CenterX(std::int32_t position) const { return X(position + 0.5); }
    double Y(std::int32_t confidence) const
    {
        // Adding 1 gives confidence 0 a level of 0, on the bottom line, where a plain logarithm
        // has no value; negative confidences are drawn there too. With 3 decades, 99 has level 2
        // and lies 2/3 of 270, that is 180, above the bottom.
        const double level = std::log10(1.0 + std::max(0, confidence));
        return CurveBottom - level / Decades * (CurveBottom - CurveTop - PlotHeadroom);
    }
};

TPlotGeometry PlotGeometry(const TTraceRun& run)
{
    TPlotGeometry g{};
    // An empty picture still counts as one column, which keeps the division below from dividing by
    // zero.
    g.Columns = std::max(run.Picture.Width(), 1);
    // Whole units per pixel: 100 columns give 880 / 100 = 8, 40 columns give 22, cut to 14, and
    // 2000 columns give 0, raised to 1, so a wide picture widens the drawing instead of vanishing.
    g.Scale = std::clamp(PlotPictureWidth / g.Columns, 1, PlotMaxScale);
    // The engine reads the first 30 rows; the plot shows what it reads.
    g.Rows = std::clamp(run.Picture.Height(), 0, ColumnRows);
    g.Left = PlotLeft;
    // At 100 columns and scale 8 this is 84 + 800 + 28 = 912; at 30 columns and scale 14 the sum
    // is only 532, and the minimum of 660 applies.
    g.Width = std::max(PlotLeft + g.Columns * g.Scale + PlotRight, PlotMinWidth);
    g.PictureTop = PlotPictureTop;
    g.LanesTop = g.PictureTop + g.Rows * g.Scale + 8;
    // Two lanes and a gap. With 30 rows at scale 8 the lanes start at 318, the curve area at 370
    // and its bottom is at 670.
    g.CurveTop = g.LanesTop + 2 * PlotLaneHeight + 16;
    g.CurveBottom = g.CurveTop + PlotCurveHeight;
    // The 112 below the curve hold the tick labels, the axis title and the two legend lines, the
    // last at 90; moving any of them further down needs more here.
    g.Height = g.CurveBottom + 112;
    // Starting from the threshold keeps its line inside the plot even when every confidence is
    // lower.
    std::int32_t highest = std::max(run.Threshold, 0);
    for (const TPositionReport& row : run.Read.Positions)
        highest = std::max(highest, row.Entry.Confidence);
    // Rounded up so the highest value fits: 999 gives log10(1000) = 3 decades, 1000 gives 4. At
    // least 3 are shown, so low confidences are not stretched over the full height.
    g.Decades = std::max(3, static_cast<int>(std::ceil(std::log10(1.0 + highest))));
    return g;
}

std::string Attr(const char* name, double value)
{
    return std::string(" ") + name + "=\"" + SvgNumber(value) + "\"";
}

// Escapes the value, unlike the literal attributes the callers write straight into the stream.
std::string Attr(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + XmlText(value) + "\"";
}

// Only `text` is escaped. `extra` goes into the tag as it is, so it must be finished attributes
// with a leading space.
std::string Text(double x, double y, const std::string& text, const std::string& extra = "")
{
    return "<text" + Attr("x", x) + Attr("y", y) + extra + ">" + XmlText(text) + "</text>\n";
}

// The picture enlarged, one rectangle per run of equal pixels in a row.
void DrawPicture(std::ostream& svg, const TTraceRun& run, const TPlotGeometry& g)
{
    // Without crispEdges, smoothing could show thin seams between neighbouring rectangles.
    svg << "<g class=\"picture\" shape-rendering=\"crispEdges\">\n";
    const TPicture& picture = run.Picture;
    for (std::int32_t y = 0; y < g.Rows; ++y) {
        for (std::int32_t x = 0; x < picture.Width();) {
            const std::uint32_t color = picture.Pixel(x, y);
            std::int32_t end = x + 1;
            // Extends the run while the colour stays the same, so a row of one colour costs one
            // rectangle however wide it is. The outer loop has no step of its own: it goes on from
            // `end`, which is at least x + 1.
            while (end < picture.Width() && picture.Pixel(end, y) == color)
                ++end;
            svg << "<rect" << Attr("x", g.X(x)) << Attr("y", g.PictureTop + y * g.Scale)
                << Attr("width", (end - x) * g.Scale) << Attr("height", g.Scale) << Attr("fill", SvgColor(color))
                << "/>\n";
            x = end;
        }
    }
    svg << "</g>\n";
    svg << "<rect" << Attr("x", g.X(0) - 0.5) << Attr("y", g.PictureTop - 0.5)
        << Attr("width", picture.Width() * g.Scale + 1) << Attr("height", g.Rows * g.Scale + 1)
        << " fill=\"none\" stroke=\"#555\"/>\n";
}

// Under the picture, the columns each accepted digit's template covered, in two
// lanes so that neighbours do not hide each other.
void DrawMatchedColumns(std::ostream& svg, const TTraceRun& run, const TPlotGeometry& g)
{
    svg << Text(g.Left - 8, g.LanesTop + PlotLaneHeight + 4, "matched",
                " text-anchor=\"end\" font-size=\"12\" fill=\"#666\"");
    // Switched only after an accepted position, as refused ones skip the rest of the loop; so
    // consecutive accepted digits alternate between lanes whatever lies between them.
    int lane = 0;
    for (const TPositionReport& row : run.Read.Positions) {
        if (row.Verdict != TPickVerdict::Accepted)
            continue;
        // Clamped because it indexes TemplateWidths; the label below still prints the symbol as it
        // was read.
        const int symbol = std::clamp(row.Entry.Symbol, 0, SymbolCount - 1);
        // At least one column, so that a template of width 0 still leaves a visible box.
        const int columns = std::clamp(run.TemplateWidths[symbol], 1, ScanWindowWidth);
        const double top = g.LanesTop + lane * PlotLaneHeight;
        const double x = g.X(row.Position);
        // Inset by half a unit on either side, so boxes that touch in one lane stay apart.
        svg << "<rect class=\"matched\"" << Attr("x", x + 0.5) << Attr("y", top + 1) << Attr("width", columns * g.Scale - 1.0)
            << Attr("height", PlotLaneHeight - 3) << " rx=\"3\" fill=\"#fbe0cc\" stroke=\"" << AcceptedColor
            << "\"/>\n";
        // The box is centred on the template's columns, while the guide below stands at the centre
        // of the window's first column, where the curve has its point.
        svg << Text(x + columns * g.Scale / 2.0, top + PlotLaneHeight - 5, std::to_string(row.Entry.Symbol),
                    " text-anchor=\"middle\" font-size=\"12\" font-weight=\"bold\" fill=\"#7a3000\"");
        // A guide from the peak up to its columns.
        svg << "<line" << Attr("x1", g.CenterX(row.Position)) << Attr("y1", top + PlotLaneHeight - 2)
            << Attr("x2", g.CenterX(row.Position)) << Attr("y2", g.Y(row.Entry.Confidence) - 22)
            << " stroke=\"" << AcceptedColor << "\" stroke-opacity=\"0.45\" stroke-dasharray=\"3 3\"/>\n";
        lane = 1 - lane;
    }
}

void DrawAxes(std::ostream& svg, const TTraceRun& run, const TPlotGeometry& g)
{
    const double right = g.X(g.Columns);
    // Confidence: a grid line at 0 and at every power of ten.
    svg << "<g font-size=\"12\" fill=\"#444\" text-anchor=\"end\">\n";
    svg << Text(g.Left - 8, g.CurveBottom + 4, "0");
    for (int decade = 0; decade <= g.Decades; ++decade) {
        // The cap keeps the conversion within 32 bits: 10 decades would ask for 10^10, which does
        // not fit.
        const double y = g.Y(static_cast<std::int32_t>(std::min(std::pow(10.0, decade), 2'147'483'647.0)));
        svg << "<line" << Attr("x1", g.Left) << Attr("y1", y) << Attr("x2", right) << Attr("y2", y)
            << " stroke=\"#e4e4e4\"/>\n";
        // 1 lies close above 0 when the axis spans many decades.
        if (decade > 0 || g.Y(0) - y >= 13)
            svg << Text(g.Left - 8, y + 4, TickLabel(decade));
    }
    svg << "</g>\n";

    // Positions: a tick at every column, labelled where there is room.
    static const int Steps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    int step = Steps[std::size(Steps) - 1];
    for (int candidate : Steps)
        if (candidate * g.Scale >= 44) {
            step = candidate;
            break;
        }
    svg << "<g font-size=\"12\" fill=\"#444\" text-anchor=\"middle\">\n";
    for (int column = 0; column < g.Columns; column += step) {
        const double x = g.CenterX(column);
        svg << "<line" << Attr("x1", x) << Attr("y1", g.CurveTop) << Attr("x2", x) << Attr("y2", g.CurveBottom)
            << " stroke=\"#f0f0f0\"/>\n";
        svg << "<line" << Attr("x1", x) << Attr("y1", g.CurveBottom) << Attr("x2", x)
            << Attr("y2", g.CurveBottom + 5) << " stroke=\"#444\"/>\n";
        svg << Text(x, g.CurveBottom + 19, std::to_string(column));
    }
    svg << "</g>\n";
    svg << "<path d=\"M" << SvgNumber(g.Left) << ' ' << g.CurveTop << " V" << g.CurveBottom << " H"
        << SvgNumber(right) << "\" fill=\"none\" stroke=\"#444\"/>\n";

    svg << Text(g.Left + (right - g.Left) / 2, g.CurveBottom + 40,
                "window position = picture column where the ten-column window starts",
                " text-anchor=\"middle\" font-size=\"13\" fill=\"#222\"");
    const double middle = (g.CurveTop + g.CurveBottom) / 2.0;
    // Rotated about its own anchor point, so the text turns in place; the coordinates in the
    // transform must match x and y.
    svg << Text(20, middle, "confidence, % (log scale)",
                " text-anchor=\"middle\" font-size=\"13\" fill=\"#222\" transform=\"rotate(-90 20 " +
                    SvgNumber(middle) + ")\"");

    // The threshold a peak must exceed.
    const double y = g.Y(run.Threshold);
    svg << "<line class=\"threshold\"" << Attr("x1", g.Left) << Attr("y1", y) << Attr("x2", right)
        << Attr("y2", y) << " stroke=\"" << ThresholdColor << "\" stroke-width=\"1.5\" stroke-dasharray=\"7 4\"/>\n";
    svg << Text(right - 4, y - 5, "threshold " + std::to_string(run.Threshold),
                std::string(" text-anchor=\"end\" font-size=\"12\" fill=\"") + ThresholdColor + "\"");
}

void DrawCurve(std::ostream& svg, const TTraceRun& run, const TPlotGeometry& g)
{
    // Drawn before the marks, so that the line runs under them.
    if (!run.Read.Positions.empty()) {
        svg << "<polyline fill=\"none\" stroke=\"" << CurveColor << "\" stroke-width=\"1.5\" points=\"";
        for (const TPositionReport& row : run.Read.Positions)
            svg << SvgNumber(g.CenterX(row.Position)) << ',' << SvgNumber(g.Y(row.Entry.Confidence)) << ' ';
        svg << "\"/>\n";
    }
    for (const TPositionReport& row : run.Read.Positions) {
        const double x = g.CenterX(row.Position);
        const double y = g.Y(row.Entry.Confidence);
        // As a child of the mark, a title element is shown by viewers when the pointer rests on
        // it.
        const std::string tip = "<title>position " + std::to_string(row.Position) + ": symbol " +
                                std::to_string(row.Entry.Symbol) + ", confidence " +
                                std::to_string(row.Entry.Confidence) + ", " + Decision(row.Verdict) + "</title>";
        // The order of the cases matters: accepted peaks are taken out first, so the next case
        // holds only refused ones. With threshold 1, a confidence of 1 falls through to the small
        // dot, since it does not exceed it.
        if (row.Verdict == TPickVerdict::Accepted) {
            svg << "<circle class=\"peak\"" << Attr("cx", x) << Attr("cy", y) << " r=\"5.5\" fill=\""
                << AcceptedColor << "\" stroke=\"#fff\">" << tip << "</circle>\n";
            svg << Text(x, y - 11, std::to_string(row.Entry.Symbol),
                        " class=\"peak-label\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\" fill=\"" +
                            std::string(AcceptedColor) + "\"");
        } else if (row.Entry.Confidence > run.Threshold) {
            // Above the threshold but refused: a neighbour, the spacing or the look-ahead.
            svg << "<circle class=\"refused\"" << Attr("cx", x) << Attr("cy", y)
                << " r=\"4\" fill=\"#fff\" stroke=\"#888\" stroke-width=\"1.2\">" << tip << "</circle>\n";
        } else {
            svg << "<circle" << Attr("cx", x) << Attr("cy", y) << " r=\"2\" fill=\"" << CurveColor << "\">" << tip
                << "</circle>\n";
        }
    }
}

// Path data through the top, right, bottom and left corners: around (100, 50) these are (100, 41),
// (109, 50), (100, 59) and (91, 50).
std::string Diamond(double x, double y)
{
    const double r = DecodedMarkRadius;
    return "M" + SvgNumber(x) + ' ' + SvgNumber(y - r) + " L" + SvgNumber(x + r) + ' ' + SvgNumber(y) + " L" +
           SvgNumber(x) + ' ' + SvgNumber(y + r) + " L" + SvgNumber(x - r) + ' ' + SvgNumber(y) + " Z";
}

// Leaves the tag open: the caller must end it, with "/>" in the legend or with a title and
// "</path>" in DrawDecoded. `extra` is raw attributes with a leading space.
std::string DiamondElement(double x, double y, const std::string& extra = "")
{
    return "<path" + extra + Attr("d", Diamond(x, y)) + " fill=\"none\" stroke=\"" + DecodedColor +
           "\" stroke-width=\"2\"";
}

// The decoder's digits: a diamond around the curve at each position it placed one, the
// digit below (haloed, since the curve may pass under it), so that where it and the peak
// picking differ shows at a glance.
void DrawDecoded(std::ostream& svg, const TTraceRun& run, const TPlotGeometry& g)
{
    for (const TPositionReport& row : run.Read.Positions) {
        // Negative means no digit from the decoder; 0 is a digit and gets its mark.
        if (row.Decoded < 0)
            continue;
        const double x = g.CenterX(row.Position);
        const double y = g.Y(row.Entry.Confidence);
        svg << DiamondElement(x, y, " class=\"decoded\"") << "><title>position " << row.Position << ": decoded "
            << row.Decoded << "</title></path>\n";
        // The baseline lies 9 + 15 = 24 below the point, away from the accepted digit above it.
        // paint-order puts the white stroke under the fill, so the halo does not eat into the
        // digit.
        svg << Text(x, y + DecodedMarkRadius + 15, std::to_string(row.Decoded),
                    " class=\"decoded-label\" text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\" fill=\"" +
                        std::string(DecodedColor) + "\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\"");
    }
}

void DrawLegend(std::ostream& svg, const TTraceRun& run, const TPlotGeometry& g)
{
    // Placed from the curve's bottom, below the tick labels at 19 and the axis title at 40. The
    // marks repeat the shapes and colours of DrawCurve, DrawAxes and DrawDecoded and have to
    // change with them.
    const double y = g.CurveBottom + 68;
    double x = g.Left;
    svg << "<g font-size=\"12\" fill=\"#333\">\n";
    svg << "<circle" << Attr("cx", x + 5) << Attr("cy", y - 4) << " r=\"5.5\" fill=\"" << AcceptedColor << "\"/>\n";
    svg << Text(x + 15, y, "accepted peak, its digit above");
    x += 215;
    svg << "<circle" << Attr("cx", x + 5) << Attr("cy", y - 4)
        << " r=\"4\" fill=\"#fff\" stroke=\"#888\" stroke-width=\"1.2\"/>\n";
    svg << Text(x + 15, y, "above the threshold, refused");
    x += 200;
    svg << "<line" << Attr("x1", x) << Attr("y1", y - 4) << Attr("x2", x + 22) << Attr("y2", y - 4) << " stroke=\""
        << ThresholdColor << "\" stroke-width=\"1.5\" stroke-dasharray=\"7 4\"/>\n";
    svg << Text(x + 28, y, "a peak must exceed it");

    const TDecoding& decoding = run.Decoding;
    const double decoderY = y + 22;
    svg << DiamondElement(g.Left + 5, decoderY - 4) << "/>\n";
    std::string reading = "decoder's digits, below: ";
    // Without a best reading there is no margin to quote; with one, the runner-up may still be
    // missing and is then named as such.
    if (decoding.Best.Text.empty())
        reading += "none (too few positions for eight digits)";
    else
        reading += decoding.Best.Text + ", margin " + MarginText(decoding.Margin) + " % over " +
                   (decoding.RunnerUp.Text.empty() ? "no runner-up" : "the runner-up " + decoding.RunnerUp.Text);
    svg << Text(g.Left + 20, decoderY, reading, " class=\"decoder-reading\"");
    svg << "</g>\n";
}

} // namespace

std::string TracePlot(const TTraceRun& run)
{
    const TPlotGeometry g = PlotGeometry(run);
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\"" << Attr("width", g.Width) << Attr("height", g.Height)
        << " viewBox=\"0 0 " << g.Width << ' ' << g.Height << "\" font-family=\"" << PlotFont << "\">\n";
    const std::string& text = run.Read.Text;
    // Used twice, as the document's title element and as the visible heading; both go through
    // XmlText, since a file name may hold characters such as & or <.
    const std::string title =
        run.File + ": read " + (text.empty() ? "nothing" : text) + ", verdict " + run.Read.Verdict;
    svg << "<title>" << XmlText(title) << "</title>\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    svg << Text(g.Left, 28, title, " class=\"title\" font-size=\"18\" font-weight=\"bold\" fill=\"#111\"");
    std::string details = std::string(CheckDigitPhrase(run.Read.CheckDigit)) + " · threshold " +
                          std::to_string(run.Threshold) + " · " + std::to_string(run.Picture.Width()) + " × " +
                          std::to_string(run.Picture.Height()) + " pixels, " +
                          std::to_string(run.Read.Positions.size()) + " window positions";
    // Says so when the picture is taller than the rows drawn, as the height given just before is
    // the full one.
    if (run.Picture.Height() > g.Rows)
        details += " · the first " + std::to_string(g.Rows) + " rows shown, as the engine reads them";
    svg << Text(g.Left, 50, details, " font-size=\"13\" fill=\"#555\"");

    // The matched columns come before the curve so that their guides pass under the peaks, and the
    // decoder's marks come after it so that its diamonds and haloed digits stay on top.
    DrawPicture(svg, run, g);
    DrawMatchedColumns(svg, run, g);
    DrawAxes(svg, run, g);
    DrawCurve(svg, run, g);
    DrawDecoded(svg, run, g);
    DrawLegend(svg, run, g);
    svg << "</svg>\n";
    return svg.str();
}

