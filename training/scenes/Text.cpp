#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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

void DrawText(TDigitFace& face, std::u32string_view text, const TTextStyle& style, double penX, double baselineY,
              cv::Mat& coverage, TInkMode mode, std::vector<std::vector<cv::Point2f>>* ink)
{
    face.SetDigitHeight(style.CapHeight);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double advance = face.Advance(text[i]) * style.Condense;
        const std::optional<TGlyphBitmap> glyph = face.Render(text[i], penX, baselineY, style.Condense, style.Slant);
        penX += advance + style.Tracking;
        if (ink != nullptr)
            ink->emplace_back();
        if (!glyph)
            continue;
        for (unsigned row = 0; row < glyph->Rows; ++row) {
            const int y = glyph->Top + static_cast<int>(row);
            const bool rowInside = y >= 0 && y < coverage.rows;
            float* line = rowInside ? coverage.ptr<float>(y) : nullptr;
            for (unsigned column = 0; column < glyph->Width; ++column) {
                const std::uint8_t value = glyph->At(row, column);
                const int x = glyph->Left + static_cast<int>(column);
                if (ink != nullptr && value >= 128)
                    ink->back().emplace_back(static_cast<float>(x + 0.5), static_cast<float>(y + 0.5));
                if (!rowInside || x < 0 || x >= coverage.cols || value == 0)
                    continue;
                const float v = value / 255.0f;
                line[x] = mode == TInkMode::Paint ? std::max(line[x], v) : std::min(line[x], 1.0f - v);
            }
        }
    }
}
