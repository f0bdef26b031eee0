#pragma once

// A TrueType face drawn by FreeType at the size that makes its digits a given height:
// the one set-up the captures' digits and the scenes' text share, so that a face
// opened for either is sized and drawn alike. FreeType stays behind this header.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// A font that cannot be loaded, or a digit it cannot draw; what() says which.
class TFontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a face does with the bitmaps some fonts embed for a few sizes: use them where
// the size set has one (FreeType's default), or draw every glyph from its outline,
// which the condensing and slant transform too.
enum class TEmbeddedBitmaps { Use, Ignore };

// One drawn glyph: coverage 0..255 (anti-aliased), Rows by Width, a row Pitch bytes
// after the one above; its top left pixel is at column Left, row Top of the canvas.
struct TGlyphBitmap {
    const std::uint8_t* Coverage = nullptr;
    unsigned Rows = 0;
    unsigned Width = 0;
    int Pitch = 0;
    int Left = 0;
    int Top = 0;

    std::uint8_t At(unsigned row, unsigned column) const { return Coverage[row * Pitch + column]; }
};

// Not for use by two threads at once.
class TDigitFace {
public:
    // Throws TFontError when the file cannot be loaded or has no digit 1 to size by.
    TDigitFace(const std::string& fontFile, TEmbeddedBitmaps bitmaps);
    ~TDigitFace();
    TDigitFace(const TDigitFace&) = delete;
    TDigitFace& operator=(const TDigitFace&) = delete;

    // Sizes the face so that its flat-topped digits (1, 4, 7) stand `pixels` tall from
    // their top to the baseline.
    void SetDigitHeight(double pixels);

    // Pixels the pen moves past the letter at the size set, before condensing; 0 for a
    // letter the face cannot load.
    double Advance(char32_t letter);

    // Pixels from the pen to where the digit's ink begins, at the size set. Throws
    // TFontError for a digit the face cannot load.
    double InkLeft(char digit);

    // The letter at the size set, condensed (a horizontal scale) and slanted (a
    // horizontal shift per pixel of height), its pen at (penX, baselineY), fractions of a
    // pixel included; nothing for a letter the face cannot draw. Valid until the face
    // draws or loads another letter.
    std::optional<TGlyphBitmap> Render(char32_t letter, double penX, double baselineY, double condense, double slant);

private:
    struct TFreeType;
    std::unique_ptr<TFreeType> freeType_;
    std::int32_t loadFlags_ = 0;  // FreeType's, for every letter loaded at the size set
    double digitUnits_ = 1;     // font units from the baseline to the top of the digit 1
    double pixelsPerUnit_ = 0;  // at the size set
};
