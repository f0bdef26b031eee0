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

void AppendInt32(std::string& bytes, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFFu));
}

} // namespace

TSymbolImage SyntheticTemplate(int digit)
{
    TSymbolImage image{};
    image.Width = SyntheticGlyphWidth;
    image.Height = SyntheticGlyphHeight;
    for (int x = 0; x < SyntheticGlyphWidth; ++x)
        for (int y = 0; y < SyntheticGlyphHeight; ++y) {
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

TPicture DrawDigits(const std::string& digits, std::int32_t firstColumn, std::int32_t pitch, std::int32_t width,
                    std::int32_t height)
{
    const std::uint32_t paper = RgbColor(SyntheticPaper, SyntheticPaper, SyntheticPaper);
    TPicture picture(width, height, paper);
    for (std::size_t n = 0; n < digits.size(); ++n) {
        const TSymbolImage glyph = SyntheticTemplate(digits[n] - '0');
        const std::int64_t left = firstColumn + static_cast<std::int64_t>(n) * pitch;
        for (int x = 0; x < glyph.Width; ++x)
            for (int y = 0; y < glyph.Height; ++y) {
                const auto level = static_cast<std::uint8_t>(glyph.Columns[x][y]);
                picture.SetPixel(left + x, y, RgbColor(level, level, level));
            }
    }
    return picture;
}

std::string SyntheticBaseBytes()
{
    std::string bytes;
    for (int digit = 0; digit < SymbolCount; ++digit) {
        const TSymbolImage image = SyntheticTemplate(digit);
        for (const TColumn& column : image.Columns)
            for (std::int32_t value : column)
                AppendInt32(bytes, value);
        AppendInt32(bytes, image.Width);
        AppendInt32(bytes, image.Height);
    }
    return bytes;
}
