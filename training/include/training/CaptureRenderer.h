#pragma once

// Captures of a painted wagon number as a track-side camera takes them: dark digits
// rendered from a TrueType font onto a lighter wagon body, with the frame-to-frame
// variation of position, lighting, focus and sensor noise.

#include <string>
#include <string_view>
#include <vector>

#include "engine/CompSym.h"
#include "engine/Picture.h"
#include "engine/RecognizerWorkspace.h"
#include "training/DigitFace.h"
#include "training/LabelledPicture.h"
#include "training/Random.h"

constexpr int CaptureWidth = 63;
constexpr int CaptureHeight = 18;
constexpr double DigitPitch = 7.5;     // columns from one digit to the next
constexpr double DigitHeight = 12.0;   // rows from the top of a digit to its baseline
constexpr double NominalStartX = 2.0;  // pen position of the first digit; its ink begins near 2.5
constexpr double NominalTopY = 3.0;    // top row of the digits

// The conditions of one frame.
struct TCaptureStyle {
    double StartX = NominalStartX;  // columns, sub-pixel
    double TopY = NominalTopY;      // rows, sub-pixel
    double DigitLevel = 50;         // intensity of the paint
    double BodyLevel = 190;         // intensity of the wagon body
    double Gradient = 0;            // levels added at the right edge and taken at the left
    double BlurSigma = 0;           // Gaussian blur, pixels
    double NoiseSigma = 0;          // sensor noise, levels
    double Slant = 0;               // horizontal shear per row of height
};

// Start +-1 column, top +-0.5 row, digits 50 +-30, body 190 +-40, gradient +-30,
// blur 0 to 0.7, noise 0 to 8, slant +-0.05.
TCaptureStyle RandomStyle(TRandom& random);

// A font face at the size that makes digits DigitHeight rows high. Not for use by
// two threads at once. Throws TFontError.
class TDigitFont {
public:
    explicit TDigitFont(const std::string& fontFile);

    // Adds the digit's coverage (0..1, anti-aliased) to the canvas, keeping the larger
    // value where glyphs meet. penX is the glyph origin, topY the top of the digit.
    void Draw(std::vector<float>& coverage, int width, int height, char digit, double penX, double topY,
              double slant);

    // Columns from the glyph origin to where the digit's ink begins.
    double InkLeft(char digit);

private:
    TDigitFace face_;
};

// The capture of the number (digits only) in the style; noise draws from `random`.
TPicture RenderCapture(TDigitFont& font, std::string_view number, const TCaptureStyle& style, TRandom& random);

// Templates as the font draws the digits: TemplateWidth columns by TemplateHeight
// rows, the ink beginning at column 0 and the top of the digit at row NominalTopY, in
// the nominal paint and body levels; the lower rows of each column are 0.
constexpr int TemplateWidth = 7;
constexpr int TemplateHeight = 16;
TSymbolImage RenderTemplate(TDigitFont& font, char digit);

// A zero-filled workspace holding the ten templates RenderTemplate draws.
TRecognizerWorkspace RenderTemplates(TDigitFont& font);

// A random eight-digit wagon number with a valid check digit.
std::string RandomWagonNumber(TRandom& random);

// The n-th capture of a run from `seed`: of `number`, or of a random wagon number when
// it is empty, in a random style. It depends on the seed and n alone.
TLabelledPicture MakeCapture(TDigitFont& font, std::uint64_t seed, std::uint64_t n, const std::string& number);

// The font the shipped data are made with, from Debian's fonts-liberation.
inline constexpr const char* DefaultFontFile = "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf";
