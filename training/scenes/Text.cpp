#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "scenes/SceneFonts.h"

TSceneFaces::TSceneFaces() : faces_(SceneFonts().size()) {}

TDigitFace& TSceneFaces::Face(int font)
{
    std::unique_ptr<TDigitFace>& face = faces_[font];
    if (face == nullptr) {
        const TSceneFont& sceneFont = SceneFonts()[font];
        try {
            face = std::make_unique<TDigitFace>(sceneFont.File, TEmbeddedBitmaps::Ignore);
        } catch (const TFontError& error) {
            throw TSceneError(std::string(error.what()) + " (Debian package " + sceneFont.Package + ")");
        }
    }
    return *face;
}

std::u32string Ascii(const std::string& text)
{
    return std::u32string(text.begin(), text.end());
}

double TextWidth(TDigitFace& face, std::u32string_view text, const TTextStyle& style)
{
    face.SetDigitHeight(style.CapHeight);
    double width = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        width += face.Advance(text[i]) * style.Condense + (i + 1 < text.size() ? style.Tracking : 0);
    return width;
}

namespace {

// Puts a letter's coverage onto the canvas; `ink`, when given, receives the centres of
// its pixels at least half covered, on the canvas or off it.
void PaintLetter(const TGlyphBitmap& glyph, cv::Mat& coverage, TInkMode mode, std::vector<cv::Point2f>* ink)
{
    for (unsigned row = 0; row < glyph.Rows; ++row) {
        const int y = glyph.Top + static_cast<int>(row);
        const bool rowInside = y >= 0 && y < coverage.rows;
        float* line = rowInside ? coverage.ptr<float>(y) : nullptr;
        for (unsigned column = 0; column < glyph.Width; ++column) {
            const std::uint8_t value = glyph.At(row, column);
            const int x = glyph.Left + static_cast<int>(column);
            if (ink != nullptr && value >= 128)
                ink->emplace_back(static_cast<float>(x + 0.5), static_cast<float>(y + 0.5));
            if (!rowInside || x < 0 || x >= coverage.cols || value == 0)
                continue;
            const float v = value / 255.0f;
            line[x] = mode == TInkMode::Paint ? std::max(line[x], v) : std::min(line[x], 1.0f - v);
        }
    }
}

// A stencil's cuts are at least this many pixels wide: a narrower one would leave every
// pixel it crosses more than half covered, and part nothing.
constexpr double LeastCut = 1.5;

// The share of pixel i (i..i+1) that the span from..to covers.
double Overlap(int i, double from, double to)
{
    return std::clamp(std::min(i + 1.0, to) - std::max<double>(i, from), 0.0, 1.0);
}

// One digit's coverage as the stencil leaves it. The counters are the components of its
// unpainted pixels (under half covered) that do not reach the outside, but for the
// pinholes the smoothing of the edges leaves where strokes meet at a sharp angle (under a
// hundredth of the digit height squared; a counter has several hundredths). A bridge is
// cut from each, column by column across its width, through the stroke to the outside. Of
// the directions the stencil has, those that reach the outside without crossing another
// counter are taken (so an 8 is bridged above its upper counter and below its lower
// one); where none does, all of them are. Bands cross the whole digit. A pixel keeps
// the share of its coverage the cuts over it leave, the least where they overlap, so
// that the order of the cuts does not matter.
class TStencilCutter {
public:
    TStencilCutter(cv::Mat& letter, const TStencil& stencil, double digitHeight)
        : letter_(letter), stencil_(stencil), keep_(letter.size(), CV_32FC1, cv::Scalar(1)),
          bridge_(std::max(LeastCut, stencil.BridgeWidth * digitHeight)), leastCounter_(0.01 * digitHeight * digitHeight)
    {
        // The unpainted pixels, framed all round by one more of them, so that everything
        // outside the digit is one component.
        cv::Mat unpainted(letter.rows + 2, letter.cols + 2, CV_8UC1, cv::Scalar(1));
        for (int y = 0; y < letter.rows; ++y)
            for (int x = 0; x < letter.cols; ++x)
                unpainted.at<std::uint8_t>(y + 1, x + 1) = letter.at<std::uint8_t>(y, x) < 128 ? 1 : 0;
        components_ = cv::connectedComponentsWithStats(unpainted, labels_, stats_, centroids_, 4, CV_32S);
        outside_ = labels_.at<int>(0, 0);
    }

    void CutBridges()
    {
        for (int counter = 1; counter < components_; ++counter)
            if (counter != outside_ && stats_.at<int>(counter, cv::CC_STAT_AREA) >= leastCounter_)
                CutBridges(counter);
    }

    // A band across the digit, its middle `height` digit heights over the baseline, which
    // is at row `baseline` of the letter.
    void CutBand(double baseline, double height, double digitHeight)
    {
        const double width = std::max(LeastCut, stencil_.BandWidth * digitHeight);
        const double middle = baseline - height * digitHeight;
        for (int y = 0; y < letter_.rows; ++y) {
            const double cut = Overlap(y, middle - width / 2, middle + width / 2);
            for (int x = 0; cut > 0 && x < letter_.cols; ++x)
                Cut(y, x, cut);
        }
    }

    void Apply()
    {
        for (int y = 0; y < letter_.rows; ++y)
            for (int x = 0; x < letter_.cols; ++x) {
                std::uint8_t& value = letter_.at<std::uint8_t>(y, x);
                value = static_cast<std::uint8_t>(value * keep_.at<float>(y, x) + 0.5f);
            }
    }

private:
    // Rows (of the framed labels) from a counter's last pixel in a column, up or down,
    // to the first pixel outside; whether none of another counter lies between.
    struct TPath {
        int From = 0, To = 0;
        bool Clean = true;
    };

    // In framed column `column`, from the counter's pixel furthest up (step -1) or down
    // (+1); false where the column has none of it.
    bool PathIn(int counter, int column, int step, TPath& path) const
    {
        int from = -1;
        for (int y = 0; y < labels_.rows; ++y)
            if (labels_.at<int>(y, column) == counter) {
                from = y;
                if (step < 0)
                    break;
            }
        if (from < 0)
            return false;
        path = {from, from, true};
        while (labels_.at<int>(path.To, column) != outside_) {  // the frame is outside: it stops there at the latest
            path.To += step;
            const int label = labels_.at<int>(path.To, column);
            path.Clean = path.Clean && (label == 0 || label == outside_ || label == counter);
        }
        return true;
    }

    void CutBridges(int counter)
    {
        // The bridge's middle: the counter's centroid, or the column of the counter
        // nearest it where the centroid's own has none of it.
        const int left = stats_.at<int>(counter, cv::CC_STAT_LEFT);
        const int right = left + stats_.at<int>(counter, cv::CC_STAT_WIDTH);
        double middle = centroids_.at<double>(counter, 0) + 0.5;  // framed columns
        const auto holds = [&](int column) {
            for (int y = 0; y < labels_.rows; ++y)
                if (labels_.at<int>(y, column) == counter)
                    return true;
            return false;
        };
        int centre = -1;
        for (int column = left; column < right; ++column)
            if (holds(column) && (centre < 0 || std::abs(column + 0.5 - middle) < std::abs(centre + 0.5 - middle)))
                centre = column;
        if (static_cast<int>(std::floor(middle)) != centre)
            middle = centre + 0.5;
        TPath up, down;
        PathIn(counter, centre, -1, up);
        PathIn(counter, centre, 1, down);
        bool above = stencil_.BridgesAbove && up.Clean, below = stencil_.BridgesBelow && down.Clean;
        if (!above && !below) {
            above = stencil_.BridgesAbove;
            below = stencil_.BridgesBelow;
        }
        for (const int step : {-1, 1}) {
            if (!(step < 0 ? above : below))
                continue;
            const TPath& central = step < 0 ? up : down;
            const double from = middle - bridge_ / 2, to = middle + bridge_ / 2;
            for (int column = static_cast<int>(std::floor(from)); column < to; ++column) {
                if (column < 1 || column > letter_.cols)
                    continue;
                TPath path = central;
                PathIn(counter, column, step, path);
                // A row further at each end takes the stroke's soft edges with it.
                const int first = std::min(path.From, path.To) - 1, last = std::max(path.From, path.To) + 1;
                const double cut = Overlap(column, from, to);
                for (int y = std::max(first, 1); y <= std::min(last, letter_.rows); ++y)
                    Cut(y - 1, column - 1, cut);
            }
        }
    }

    void Cut(int y, int x, double cut)
    {
        float& keep = keep_.at<float>(y, x);
        keep = std::min(keep, static_cast<float>(1 - cut));
    }

    cv::Mat& letter_;
    const TStencil& stencil_;
    cv::Mat keep_;
    double bridge_;
    double leastCounter_;  // pixels
    cv::Mat labels_, stats_, centroids_;
    int components_ = 0, outside_ = 0;
};

// Draws the letters as DrawText does, those from `shiftFrom` on `shift` pixels further
// right, each cut by the stencil, when one is given, before it is painted.
void DrawLetters(TDigitFace& face, std::u32string_view text, const TTextStyle& style, double penX, double baselineY,
                 cv::Mat& coverage, TInkMode mode, std::vector<std::vector<cv::Point2f>>* ink, std::size_t shiftFrom,
                 double shift, const TStencil* stencil)
{
    face.SetDigitHeight(style.CapHeight);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == shiftFrom)
            penX += shift;
        const double advance = face.Advance(text[i]) * style.Condense;
        const std::optional<TGlyphBitmap> glyph = face.Render(text[i], penX, baselineY, style.Condense, style.Slant);
        penX += advance + style.Tracking;
        std::vector<cv::Point2f>* letterInk = ink != nullptr ? &ink->emplace_back() : nullptr;
        if (!glyph)
            continue;
        if (stencil == nullptr) {
            PaintLetter(*glyph, coverage, mode, letterInk);
            continue;
        }
        cv::Mat letter(static_cast<int>(glyph->Rows), static_cast<int>(glyph->Width), CV_8UC1);
        for (int y = 0; y < letter.rows; ++y)
            for (int x = 0; x < letter.cols; ++x)
                letter.at<std::uint8_t>(y, x) = glyph->At(static_cast<unsigned>(y), static_cast<unsigned>(x));
        TStencilCutter cutter(letter, *stencil, style.CapHeight);
        cutter.CutBridges();
        for (int band = 0; band < stencil->Bands; ++band)
            cutter.CutBand(baselineY - glyph->Top, stencil->BandHeights[band], style.CapHeight);
        cutter.Apply();
        TGlyphBitmap cut = *glyph;
        cut.Coverage = letter.data;
        cut.Pitch = static_cast<int>(letter.step);
        PaintLetter(cut, coverage, mode, letterInk);
    }
}

} // namespace

void DrawText(TDigitFace& face, std::u32string_view text, const TTextStyle& style, double penX, double baselineY,
              cv::Mat& coverage, TInkMode mode, std::vector<std::vector<cv::Point2f>>* ink)
{
    DrawLetters(face, text, style, penX, baselineY, coverage, mode, ink, text.size(), 0, nullptr);
}

void DrawNumber(TDigitFace& face, const std::string& number, const TTextStyle& style, const TStencil& stencil,
                const TNumberSplit& split, double penX, double baselineY, cv::Mat& coverage,
                std::vector<std::vector<cv::Point2f>>& ink)
{
    DrawLetters(face, Ascii(number), style, penX, baselineY, coverage, TInkMode::Paint, &ink, 4,
                split.Gap * style.CapHeight, stencil.Cut ? &stencil : nullptr);
}
