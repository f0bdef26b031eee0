/*
 * Turns a table of ten character-drawn glyphs into grey-level digit templates and supplies those
 * templates in three forms. One path loads them into a recognizer, one encodes them as the bytes
 * of a base file, and one paints them into a picture. All three go through SyntheticTemplate, so a
 * painted digit has the same levels as the template it is meant to match.
 */
#include "SyntheticDigits.h"

namespace {

constexpr int GlyphRows = 12;
constexpr int GlyphTop = 3;

const char* const Glyphs[10][GlyphRows] = {
    {"..###..", ".##.##.", "##...##", "##...##", "##...##", "##...##",
     "##...##", "##...##", "##...##", "##...##", ".##.##.", "..###.."},
    {"...##..", "..###..", ".####..", "##.##..", "...##..", "...##..",
     "...##..", "...##..", "...##..", "...##..", "...##..", "#######"},
    {".#####.", "##...##", ".....##", ".....##", "....##.", "...##..",
     "..##...", ".##....", "##.....", "##.....", "##.....", "#######"},
    {".#####.", "##...##", ".....##", ".....##", "..####.", ".....##",
     ".....##", ".....##", ".....##", ".....##", "##...##", ".#####."},
    {"....##.", "...###.", "..####.", ".##.##.", "##..##.", "##..##.",
     "#######", "....##.", "....##.", "....##.", "....##.", "...####"},
    {"#######", "##.....", "##.....", "##.....", "######.", ".....##",
     ".....##", ".....##", ".....##", ".....##", "##...##", ".#####."},
    {"..####.", ".##....", "##.....", "##.....", "######.", "##...##",
     "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."},
    {"#######", ".....##", ".....##", "....##.", "....##.", "...##..",
     "...##..", "..##...", "..##...", "..##...", "..##...", "..##..."},
    {".#####.", "##...##", "##...##", "##...##", ".#####.", "##...##",
     "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."},
    {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##",
     ".######", ".....##", ".....##", ".....##", "....##.", ".####.."},
};

} // namespace

// The digit indexes the glyph table directly, so it must be 0 to 9.
TSymbolImage SyntheticTemplate(int digit)
{
    TSymbolImage image{};
    image.Width = SyntheticGlyphWidth;
    image.Height = SyntheticGlyphHeight;
    for (int x = 0; x < SyntheticGlyphWidth; ++x)
        for (int y = 0; y < SyntheticGlyphHeight; ++y) {
            // The glyph sits between paper margins: y = 3 gives row 0 and y = 14 gives row 11,
            // while y = 0 to 2 and y = 15 fall outside the table and become paper. The range test
            // has to come before the lookup.
            const int row = y - GlyphTop;
            const bool ink = row >= 0 && row < GlyphRows && Glyphs[digit][row][x] == '#';
            image.Columns[x][y] = ink ? SyntheticInk : SyntheticPaper;
        }
    return image;
}

void LoadSyntheticBase(TSymbolRecognizer& recognizer)
{
    for (int digit = 0; digit < SymbolCount; ++digit)
        recognizer.Templates[digit] = SyntheticTemplate(digit);
}

// The digits must be characters '0' to '9', since each is turned straight into a table index.
TPicture DrawDigits(const std::string& digits, std::int32_t firstColumn, std::int32_t pitch, std::int32_t width,
                    std::int32_t height)
{
    const std::uint32_t paper = RgbColor(SyntheticPaper, SyntheticPaper, SyntheticPaper);
    TPicture picture(width, height, paper);
    for (std::size_t n = 0; n < digits.size(); ++n) {
        const TSymbolImage glyph = SyntheticTemplate(digits[n] - '0');
        // Computed in 64 bits so that a long string or a wide pitch cannot overflow. With
        // firstColumn 5 and pitch 9 the third digit starts at 5 + 2 * 9 = 23.
        const std::int64_t left = firstColumn + static_cast<std::int64_t>(n) * pitch;
        for (int x = 0; x < glyph.Width; ++x)
            for (int y = 0; y < glyph.Height; ++y) {
                const auto level = static_cast<std::uint8_t>(glyph.Columns[x][y]);
                // Paper cells are painted as well as ink, so with a pitch below 7 a later digit
                // covers the right edge of the one before.
                picture.SetPixel(left + x, y, RgbColor(level, level, level));
            }
    }
    return picture;
}

std::string SyntheticBaseBytes()
{
    TSymbolImage templates[SymbolCount];
    for (int digit = 0; digit < SymbolCount; ++digit)
        templates[digit] = SyntheticTemplate(digit);
    return EncodeSymbolBase(templates);
}
