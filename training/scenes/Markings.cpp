/*
 * Chooses the stencilled markings of a wagon's side and paints them into a coverage canvas.
 * LayOutMarkings works in mm above the rail: it first reserves the doors, posts and number in a
 * TOccupied, then offers it one randomly placed rectangle after another and keeps those that fit.
 * Text is measured with the face it will be drawn in, so the reserved widths hold. DrawMarkings
 * later turns the stored mm into canvas pixels, and the offsets it uses inside frames and blocks
 * must match the sizes the layout gave them.
 */
#include "Markings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "SceneRandom.h"
#include "WagonTrain.h"

namespace {

// Adds a rectangle to the coverage, its edges anti-aliased by the area they cover.
void FillRect(cv::Mat& coverage, double x0, double y0, double x1, double y1)
{
    // Clipped to the canvas. The last column and row may lie just past the rectangle, where the
    // clamps below give 0.
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int right = std::min(coverage.cols - 1, static_cast<int>(std::ceil(x1)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int bottom = std::min(coverage.rows - 1, static_cast<int>(std::ceil(y1)));
    for (int y = top; y <= bottom; ++y) {
        const double cy = std::clamp(std::min(y + 1.0, y1) - std::max<double>(y, y0), 0.0, 1.0);
        float* line = coverage.ptr<float>(y);
        for (int x = left; x <= right; ++x) {
            // The share of the pixel's width inside the rectangle: from 2.25 to 4.5, column 2 gets
            // 0.75, column 3 gets 1 and column 4 gets 0.5.
            const double cx = std::clamp(std::min(x + 1.0, x1) - std::max<double>(x, x0), 0.0, 1.0);
            // The larger value wins instead of the sum, so the bars of a frame can overlap at its
            // corners without going above 1.
            line[x] = std::max(line[x], static_cast<float>(cx * cy));
        }
    }
}

// Rectangles (mm) the markings already take, so that new ones keep clear of them.
class TOccupied {
public:
    // Only tests the place; the caller must Take it afterwards, or later markings may land on it.
    // The clearance is kept from taken rectangles, not from the border of the allowed area.
    bool Fits(const cv::Rect2d& area, const cv::Rect2d& allowed, double clearance) const
    {
        if ((area & allowed) != area)
            return false;
        const cv::Rect2d grown(area.x - clearance, area.y - clearance, area.width + 2 * clearance, area.height + 2 * clearance);
        for (const cv::Rect2d& taken : taken_)
            if ((grown & taken).area() > 0)
                return false;
        return true;
    }
    void Take(const cv::Rect2d& area) { taken_.push_back(area); }

private:
    std::vector<cv::Rect2d> taken_;
};

std::u32string Decimal(TRandom& random, int low, int high)
{
    // Drawn in whole tenths, so there is exactly one decimal: 684 becomes "68,4".
    const int tenths = Between(random, low * 10, high * 10);
    return Ascii(std::to_string(tenths / 10) + "," + std::to_string(tenths % 10));
}

std::string Digits(TRandom& random, int count)
{
    std::string digits;
    // The first digit is never 0, so the text doesn't look like a shorter number with padding.
    for (int i = 0; i < count; ++i)
        digits += static_cast<char>('0' + (i == 0 ? Between(random, 1, 9) : random.Below(10)));
    return digits;
}

std::string TwoDigits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// The two lines of a maintenance mark: the last repair and where it was done.
std::pair<std::u32string, std::u32string> MaintenanceMark(TRandom& random)
{
    const std::string date = TwoDigits(Between(random, 1, 28)) + "." + TwoDigits(Between(random, 1, 12)) + "." +
                             TwoDigits(Between(random, 10, 24));
    // ДР stands in the list twice, which doubles its share of an even pick.
    const std::vector<std::u32string> kinds{U"ДР ", U"КР ", U"ТОР ", U"ДР "};
    std::u32string first = OneOf(random, kinds) + Ascii(date);
    const std::vector<std::u32string> places{U"ВЧДЭ-", U"ВЧДР-", U"ДЕПО ", U"ВРЗ "};
    std::u32string second = OneOf(random, places) + Ascii(std::to_string(Between(random, 1, 40)));
    if (Chance(random, 0.3))
        second = Ascii(Digits(random, 4));
    return {first, second};
}

} // namespace

int MarkingFont(int font)
{
    if (SceneFonts()[font].Cyrillic)
        return font;
    for (std::size_t i = 0; i < SceneFonts().size(); ++i)
        if (SceneFonts()[i].Cyrillic)
            return static_cast<int>(i);
    // With no Cyrillic font in the list the number's own font is kept, so the result is still a
    // usable index.
    return font;
}

// Places markings in order of precedence: the lines, the maintenance boxes, the owner's block,
// then a tank car's load. Whatever comes earlier holds its room, and a later marking that doesn't
// fit is dropped rather than moved, apart from the lines, which can try two columns. The draws
// share one random sequence, so adding, removing or reordering one changes the markings that
// follow for the same seed.
void LayOutMarkings(TSceneFaces& faces, const TTrain& train, TRandom& random, const TWagonBody& body, bool withNumber,
                    std::vector<TMarking>& markings)
{
    const double s = train.Scale;
    const double Hn = train.NumberMm;
    const int font = MarkingFont(train.Scene.Font);
    TDigitFace& face = faces.Face(font);
    double top, bottom;
    if (body.Kind == TWagonKind::TankCar) {
        // Keeps to the part of the barrel near its middle height: with a radius of 1500 mm, from
        // 1200 below the centre to 1125 above it.
        top = body.BarrelCentre + 0.75 * body.BarrelRadius;
        bottom = body.BarrelCentre - 0.8 * body.BarrelRadius;
    } else {
        top = body.Top - 190;
        bottom = body.Bottom + 200;
    }
    const double sideLeft = body.Kind == TWagonKind::TankCar ? body.BarrelInset + body.CapDepth : 160.0;
    // Heights grow upwards here, so a rectangle's y is its lower edge, not its upper one as in an
    // image.
    const cv::Rect2d allowed(sideLeft, bottom, body.Length - 2 * sideLeft, top - bottom);
    TOccupied occupied;
    const double clearance = 0.25 * Hn;
    // The door is reserved over the full height of the body, so no marking runs across its edges.
    if (body.Kind == TWagonKind::Boxcar)
        occupied.Take(cv::Rect2d(body.DoorLeft, body.Bottom, body.DoorRight - body.DoorLeft, body.Top - body.Bottom));
    for (double post : body.Posts)  // markings go on the sheets between the posts
        occupied.Take(cv::Rect2d(post - body.PostHalfWidth, body.Bottom, 2 * body.PostHalfWidth, body.Top - body.Bottom));

    // A made-up anchor for a wagon without a number. It is drawn in both cases, and replaced below
    // when there is a number.
    double anchorU = random.Uniform(600, 3000), anchorTop = top - random.Uniform(0.3, 1.5) * Hn;
    double anchorRight = anchorU;
    if (withNumber) {
        // The ink's offset and width are in pixels, hence the division by the scale. The anchor is
        // the edge of the visible ink, not the pen's start.
        anchorU = train.NumberU + train.InkLeft / s;
        anchorRight = anchorU + train.InkWidth / s;
        anchorTop = train.NumberY + Hn;
        // Reaches 0.05 of the number's height past it, both above and below.
        occupied.Take(cv::Rect2d(anchorU, train.NumberY - 0.05 * Hn, anchorRight - anchorU, 1.1 * Hn));
        if (body.Renewed)
            occupied.Take(body.RenewedArea);
        if (body.GapMark.Kind != TGapMark::None) {  // the rib or door edge in a split number's gap, as a post
            // A door edge has no width of its own here, so it is reserved as a strip 20 mm wide.
            const double half = body.GapMark.Kind == TGapMark::Rib ? body.GapMark.HalfWidth : 10.0;
            occupied.Take(cv::Rect2d(body.GapMark.U - half, body.Bottom, 2 * half, body.Top - body.Bottom));
        }
    }
    TTextStyle lineStyle;
    lineStyle.Font = font;
    lineStyle.Condense = SceneFonts()[font].Condense * random.Uniform(0.92, 1.05);
    const double lineMm = Hn * random.Uniform(0.34, 0.55);
    lineStyle.Tracking = random.Uniform(0.02, 0.15) * lineMm * s;

    // Returns whether the text found room at (u, baseline).
    const auto placeText = [&](const std::u32string& text, const TTextStyle& style, double capMm, double u, double baseline) {
        // Measuring needs the capital height in pixels, while the stored marking keeps it in mm;
        // only this copy is scaled.
        TTextStyle scaled = style;
        scaled.CapHeight = capMm * s;
        const double width = TextWidth(face, text, scaled) / s;
        // From a quarter of the capital height under the baseline up to the top of the capitals:
        // for 100 mm, from 25 below to 100 above.
        const cv::Rect2d area(u, baseline - 0.25 * capMm, width, 1.25 * capMm);
        if (!occupied.Fits(area, allowed, clearance))
            return false;
        occupied.Take(area);
        TMarking marking;
        marking.Text = text;
        marking.Style = style;
        marking.Style.CapHeight = capMm;
        marking.U = u;
        marking.Y = baseline;
        markings.push_back(marking);
        return true;
    };

    // The lines: in a column under the number, or beside it.
    std::vector<std::u32string> lines;
    if (Chance(random, 0.65))
        lines.push_back(Ascii(Digits(random, 7)));
    if (Chance(random, 0.85))
        lines.push_back(U"ГР.ПОД. " + Decimal(random, 58, 75) + U" т");
    if (Chance(random, 0.85))
        lines.push_back(U"ТАРА " + Decimal(random, 20, 28) + (Chance(random, 0.5) ? U" т" : U""));
    if (Chance(random, 0.5))
        lines.push_back((Chance(random, 0.5) ? U"" : U"ПОСТР. ") + Ascii(std::to_string(Between(random, 1985, 2023))));
    if (body.Kind != TWagonKind::TankCar && Chance(random, 0.4))
        lines.push_back(U"ОБЪЕМ " + Ascii(std::to_string(Between(random, 70, 140))) + U" м³");
    const double spacing = lineMm * random.Uniform(1.45, 1.9);
    const double gap = Hn * random.Uniform(0.3, 0.6);
    // The first line's capitals end `gap` below the number's baseline. The smallest gap, 0.3 of
    // the number's height, is just the 0.05 reserved under the number plus the clearance of 0.25.
    // Without a number, a baseline one number height below the anchor's top stands in.
    double belowBaseline = (withNumber ? train.NumberY : anchorTop - Hn) - gap - lineMm;
    double besideBaseline = anchorTop - lineMm;
    const double besideU = anchorRight + Hn * random.Uniform(0.5, 1.2);
    const double belowU = anchorU + Hn * random.Uniform(-0.1, 0.3);
    for (const std::u32string& line : lines) {
        // Chance must come first, because placeText reserves the room as soon as it succeeds. A
        // column moves down only when a line lands in it, and a line that finds no room beside the
        // number either is left out.
        if (Chance(random, 0.7) && placeText(line, lineStyle, lineMm, belowU, belowBaseline)) {
            belowBaseline -= spacing;
            continue;
        }
        if (placeText(line, lineStyle, lineMm, besideU, besideBaseline))
            besideBaseline -= spacing;
    }

    // Boxed maintenance marks, to the right of the block or under it.
    const int boxes = Between(random, 0, 3);
    const double boxMm = Hn * random.Uniform(0.2, 0.3);
    double boxU = anchorRight + Hn * random.Uniform(2.0, 4.5);
    for (int b = 0; b < boxes; ++b) {
        const auto [first, second] = MaintenanceMark(random);
        TTextStyle boxStyle = lineStyle;
        boxStyle.CapHeight = boxMm * s;
        // The wider of the two lines plus 0.7 of the capital height on each side, the same padding
        // DrawMarkings uses to start the text.
        const double width = std::max(TextWidth(face, first, boxStyle), TextWidth(face, second, boxStyle)) / s + boxMm * 1.4;
        const double height = boxMm * 4.2;
        const double boxTop = anchorTop - random.Uniform(0, 2.5) * Hn;
        const cv::Rect2d area(boxU, boxTop - height, width, height);
        // Moves on before the fit is tested, so after a refused box the next one tries further
        // right instead of at the same place.
        boxU += width + Hn * random.Uniform(0.3, 1.5);
        if (!occupied.Fits(area, allowed, clearance))
            continue;
        occupied.Take(area);
        TMarking frame;
        frame.Kind = TMarking::TKind::Frame;
        frame.Style = lineStyle;
        // Back in mm: boxStyle holds pixels for measuring, and DrawMarkings scales the stored
        // height itself.
        frame.Style.CapHeight = boxMm;
        frame.U = area.x;
        frame.Y = area.y;
        frame.Width = width;
        frame.Height = height;
        frame.Line = boxMm * random.Uniform(0.15, 0.3);
        frame.Text = first;
        frame.Second = second;
        markings.push_back(frame);
    }

    // The owner's block: a painted rectangle with letters left in the body's colour.
    if (Chance(random, 0.4)) {
        const double height = Hn * random.Uniform(1.3, 2.4);
        const std::u32string letters{U"АБВГДЕКЛМНПРСТУФ"};
        std::u32string text;
        const int count = Between(random, 2, 3);
        for (int i = 0; i < count; ++i)
            text += letters[static_cast<std::size_t>(random.Below(static_cast<int>(letters.size())))];
        TTextStyle blockStyle = lineStyle;
        blockStyle.CapHeight = height * 0.5 * s;
        blockStyle.Tracking = 0.08 * height * s;
        // Leaves 0.35 of the height free on each side of the letters, matching the offset at which
        // DrawMarkings cuts them out.
        const double width = TextWidth(face, text, blockStyle) / s + height * 0.7;
        const double u = Chance(random, 0.5) ? anchorRight + Hn * random.Uniform(2, 9)
                                             : body.Length * random.Uniform(0.35, 0.75);
        // The draw scales only the height left over, so a block lower than the allowed band stays
        // within it; a taller one is refused by Fits.
        const cv::Rect2d area(u, bottom + (top - bottom - height) * random.Uniform(0.3, 0.9), width, height);
        if (occupied.Fits(area, allowed, clearance)) {
            occupied.Take(area);
            TMarking block;
            block.Kind = TMarking::TKind::Block;
            block.Text = text;
            block.Style = blockStyle;
            block.Style.CapHeight = height * 0.5;
            block.U = area.x;
            block.Y = area.y;
            block.Width = width;
            block.Height = height;
            markings.push_back(block);
        }
    }

    // A tank car names its load in large letters on the middle of the barrel.
    if (body.Kind == TWagonKind::TankCar && Chance(random, 0.5)) {
        const std::vector<std::u32string> loads{U"НЕФТЬ", U"БЕНЗИН", U"МАЗУТ", U"ДИЗТОПЛИВО", U"КЕРОСИН", U"ОГНЕОПАСНО"};
        const std::u32string load = OneOf(random, loads);
        TTextStyle loadStyle = lineStyle;
        const double capMm = Hn * random.Uniform(0.7, 1.0);
        loadStyle.CapHeight = capMm * s;
        const double width = TextWidth(face, load, loadStyle) / s;
        // Centred on the length and height of the barrel. The result is ignored: if the number or
        // another marking is already there, the car goes without its load's name.
        placeText(load, lineStyle, capMm, body.Length / 2 - width / 2, body.BarrelCentre - capMm / 2);
    }
}

// Works from the stored markings alone and draws nothing at random, so the same list can be drawn
// again for another view or scale.
void DrawMarkings(TSceneFaces& faces, const std::vector<TMarking>& markings, double scale, double viewU,
                  double railRow, cv::Mat& coverage)
{
    const double s = scale;
    const auto column = [&](double u) { return (u - viewU) * s; };
    // Heights go up and rows go down: with the rail at row 500 and 0.1 pixels per mm, 2000 mm
    // lands on row 300.
    const auto row = [&](double y) { return railRow - y * s; };
    for (const TMarking& marking : markings) {
        TTextStyle style = marking.Style;
        style.CapHeight = marking.Style.CapHeight * s;
        TDigitFace& face = faces.Face(style.Font);
        switch (marking.Kind) {
        case TMarking::TKind::Text:
            DrawText(face, marking.Text, style, column(marking.U), row(marking.Y), coverage, TInkMode::Paint);
            break;
        case TMarking::TKind::Frame: {
            const double x0 = column(marking.U), x1 = column(marking.U + marking.Width);
            const double y0 = row(marking.Y + marking.Height), y1 = row(marking.Y);
            // Never thinner than 0.7 pixels, so that a frame seen from afar doesn't fade away.
            const double line = std::max(0.7, marking.Line * s);
            FillRect(coverage, x0, y0, x1, y0 + line);
            FillRect(coverage, x0, y1 - line, x1, y1);
            FillRect(coverage, x0, y0, x0 + line, y1);
            FillRect(coverage, x1 - line, y0, x1, y1);
            const double pad = 0.7 * marking.Style.CapHeight;
            // In a box 4.2 capital heights tall the first baseline is at 4.2 - 0.7 * 2.4 = 2.52
            // and the second at 0.91, which leaves about 0.6 between the lines.
            DrawText(face, marking.Text, style, column(marking.U + pad), row(marking.Y + marking.Height - pad * 2.4),
                     coverage, TInkMode::Paint);
            DrawText(face, marking.Second, style, column(marking.U + pad), row(marking.Y + pad * 1.3), coverage,
                     TInkMode::Paint);
            break;
        }
        case TMarking::TKind::Block: {
            // The paint must go down before the letters, since they are erased from it. With a
            // baseline at 0.25 of the height and capitals of 0.5, they sit midway up the block.
            FillRect(coverage, column(marking.U), row(marking.Y + marking.Height), column(marking.U + marking.Width),
                     row(marking.Y));
            DrawText(face, marking.Text, style, column(marking.U + marking.Height * 0.35),
                     row(marking.Y + marking.Height * 0.25), coverage, TInkMode::Erase);
            break;
        }
        }
    }
}
