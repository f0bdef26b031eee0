/*
 * Draws digits as coverage from 0 to 1, then turns that coverage into grey levels in two ways:
 * clean single-digit templates, and randomly lit, blurred and noisy pictures of whole wagon
 * numbers. MakeCapture runs the second path: it derives a random stream, settles the number, draws
 * a style, renders the picture and records where the ink of each digit starts. Both paths draw
 * through TDigitFont, so templates and captures share one face and one digit height.
 */
#include "training/CaptureRenderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/WagonNumber.h"

TDigitFont::TDigitFont(const std::string& fontFile) : face_(fontFile, TEmbeddedBitmaps::Use)
{
    face_.SetDigitHeight(DigitHeight);
}

void TDigitFont::Draw(std::vector<float>& coverage, int width, int height, char digit, double penX, double topY,
                      double slant)
{
    // Render takes a baseline, and digits stand DigitHeight above it, so the baseline is topY plus
    // that height.
    const std::optional<TGlyphBitmap> glyph = face_.Render(digit, penX, topY + DigitHeight, 1, slant);
    if (!glyph)
        throw TFontError(std::string("cannot render the digit ") + digit);
    for (unsigned row = 0; row < glyph->Rows; ++row)
        for (unsigned column = 0; column < glyph->Width; ++column) {
            const int x = glyph->Left + static_cast<int>(column);
            const int y = glyph->Top + static_cast<int>(row);
            // Ink beyond the canvas is dropped, so a digit may hang over an edge.
            if (x < 0 || y < 0 || x >= width || y >= height)
                continue;
            const float value = glyph->At(row, column) / 255.0f;
            float& cell = coverage[static_cast<std::size_t>(y) * width + x];
            // Taking the larger value keeps coverage within 1 where digits touch; a sum could
            // exceed it.
            cell = std::max(cell, value);
        }
}

double TDigitFont::InkLeft(char digit)
{
    return face_.InkLeft(digit);
}

// The draws share one stream, so adding or reordering any changes the styles a given seed yields.
// DigitLevel spans 20 to 80 and BodyLevel 150 to 230, which keeps the digits at least 70 levels
// darker than the body.
TCaptureStyle RandomStyle(TRandom& random)
{
    TCaptureStyle style;
    style.StartX = NominalStartX + random.Uniform(-1, 1);
    style.TopY = NominalTopY + random.Uniform(-0.5, 0.5);
    style.DigitLevel = 50 + random.Uniform(-30, 30);
    style.BodyLevel = 190 + random.Uniform(-40, 40);
    style.Gradient = random.Uniform(-30, 30);
    style.BlurSigma = random.Uniform(0, 0.7);
    style.NoiseSigma = random.Uniform(0, 8);
    style.Slant = random.Uniform(-0.05, 0.05);
    return style;
}

namespace {

// Separable Gaussian blur with the edges repeated outward.
void Blur(std::vector<float>& image, int width, int height, double sigma)
{
    if (sigma <= 0)
        return;
    // Three sigmas on each side: a sigma of 0.7 gives a radius of 3 and a kernel of 7 weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(2 * radius + 1);
    float total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += kernel[i + radius] = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
    // The weights must sum to 1, or the blur would brighten or darken flat areas.
    for (float& weight : kernel)
        weight /= total;

    // The row pass needs its own buffer because later pixels still read unblurred neighbours; the
    // column pass then writes back into the image.
    std::vector<float> pass(image.size());
    auto at = [&](const std::vector<float>& source, int x, int y) {
        return source[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)];
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += kernel[i + radius] * at(image, x + i, y);
            pass[static_cast<std::size_t>(y) * width + x] = sum;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += kernel[i + radius] * at(pass, x, y + i);
            image[static_cast<std::size_t>(y) * width + x] = sum;
        }
}

std::uint8_t ToLevel(double value)
{
    // Clamping comes before the narrowing cast, which would wrap 260 to 4.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

TSymbolImage RenderTemplate(TDigitFont& font, char digit)
{
    std::vector<float> coverage(TemplateWidth * TemplateHeight, 0.0f);
    // Starting the pen at minus the left bearing puts the ink's left edge at column 0.
    font.Draw(coverage, TemplateWidth, TemplateHeight, digit, -font.InkLeft(digit), NominalTopY, 0);
    const TCaptureStyle nominal;
    TSymbolImage image{};
    image.Width = TemplateWidth;
    image.Height = TemplateHeight;
    // Columns is indexed by x first, while coverage is stored row by row. Coverage 0 gives
    // BodyLevel and 1 gives DigitLevel.
    for (int x = 0; x < TemplateWidth; ++x)
        for (int y = 0; y < TemplateHeight; ++y)
            image.Columns[x][y] = static_cast<std::int32_t>(std::lround(
                nominal.BodyLevel + coverage[y * TemplateWidth + x] * (nominal.DigitLevel - nominal.BodyLevel)));
    return image;
}

TRecognizerWorkspace RenderTemplates(TDigitFont& font)
{
    TRecognizerWorkspace templates;
    for (int digit = 0; digit < SymbolCount; ++digit)
        templates->Templates[digit] = RenderTemplate(font, static_cast<char>('0' + digit));
    return templates;
}

TPicture RenderCapture(TDigitFont& font, std::string_view number, const TCaptureStyle& style, TRandom& random)
{
    std::vector<float> coverage(CaptureWidth * CaptureHeight, 0.0f);
    for (std::size_t i = 0; i < number.size(); ++i)
        font.Draw(coverage, CaptureWidth, CaptureHeight, number[i], style.StartX + DigitPitch * i, style.TopY,
                  style.Slant);

    std::vector<float> level(coverage.size());
    const double middle = (CaptureWidth - 1) / 2.0;
    for (int y = 0; y < CaptureHeight; ++y)
        for (int x = 0; x < CaptureWidth; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * CaptureWidth + x;
            // Runs from -Gradient at the first column to +Gradient at the last; added to body and
            // paint alike, it leaves their difference unchanged.
            const double light = style.Gradient * (x - middle) / middle;
            const double body = style.BodyLevel + light;
            const double paint = style.DigitLevel + light;
            level[i] = static_cast<float>(body + coverage[i] * (paint - body));
        }
    // Blurring before the noise is added keeps the noise sharp from pixel to pixel.
    Blur(level, CaptureWidth, CaptureHeight, style.BlurSigma);

    TPicture picture(CaptureWidth, CaptureHeight);
    for (int y = 0; y < CaptureHeight; ++y)
        for (int x = 0; x < CaptureWidth; ++x) {
            const double value = level[static_cast<std::size_t>(y) * CaptureWidth + x] + style.NoiseSigma * random.Normal();
            // Slightly warm light: the red channel, which the recognizer reads, is the brightest.
            picture.SetPixel(x, y, RgbColor(ToLevel(value), ToLevel(value * 0.96), ToLevel(value * 0.88)));
        }
    return picture;
}

std::string RandomWagonNumber(TRandom& random)
{
    std::string number;
    for (int i = 0; i < 7; ++i)
        number += static_cast<char>('0' + random.Below(10));
    return number + static_cast<char>('0' + WagonCheckDigit(number));
}

TLabelledPicture MakeCapture(TDigitFont& font, std::uint64_t seed, std::uint64_t n, const std::string& number)
{
    TRandom random(TRandom::Derive(seed, n));
    TLabelledPicture capture;
    // A given number skips the digit draws, so the style that follows differs from the one the
    // same seed and n give with a random number.
    capture.Number = number.empty() ? RandomWagonNumber(random) : number;
    const TCaptureStyle style = RandomStyle(random);
    capture.Picture = RenderCapture(font, capture.Number, style, random);
    // Pen position plus left bearing, at the pitch RenderCapture uses; slant and blur are not
    // counted.
    for (std::size_t i = 0; i < capture.Number.size(); ++i)
        capture.DigitStarts.push_back(style.StartX + DigitPitch * i + font.InkLeft(capture.Number[i]));
    return capture;
}
