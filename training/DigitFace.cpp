/*
 * Wraps one FreeType face whose size is set by the height of its digits instead of its em. The
 * constructor measures the digit 1 in font units and SetDigitHeight converts a pixel height into
 * an em size, so it has to run before Advance, InkLeft and Render are used. These share the face's
 * single glyph slot and its current transform.
 */
#include "training/DigitFace.h"

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

struct TDigitFace::TFreeType {
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;

    ~TFreeType()
    {
        // The face must go before its library. The null checks matter when the constructor throws
        // halfway, since this destructor still runs.
        if (Face != nullptr)
            FT_Done_Face(Face);
        if (Library != nullptr)
            FT_Done_FreeType(Library);
    }
};

TDigitFace::TDigitFace(const std::string& fontFile, TEmbeddedBitmaps bitmaps)
    : freeType_(std::make_unique<TFreeType>()),
      loadFlags_(FT_LOAD_NO_HINTING | (bitmaps == TEmbeddedBitmaps::Ignore ? FT_LOAD_NO_BITMAP : 0))
{
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&freeType_->Library) != 0 || FT_New_Face(freeType_->Library, fontFile.c_str(), 0, &face) != 0)
        throw TFontError("cannot load the font " + fontFile);
    freeType_->Face = face;
    // The digit 1 is flat-topped in every face: its height is the height asked for.
    if (FT_Load_Char(face, '1', FT_LOAD_NO_SCALE) != 0 || face->glyph->metrics.horiBearingY <= 0)
        throw TFontError("the font " + fontFile + " has no digits");
    digitUnits_ = static_cast<double>(face->glyph->metrics.horiBearingY);
}

TDigitFace::~TDigitFace() = default;

void TDigitFace::SetDigitHeight(double pixels)
{
    const FT_Face face = freeType_->Face;
    // With 1000 units per em and a digit 700 units tall, 14 pixels need an em of 20, passed to
    // FreeType as 1280 sixty-fourths; at 72 dpi a point is a pixel.
    const double em = pixels * face->units_per_EM / digitUnits_;
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    pixelsPerUnit_ = em / face->units_per_EM;
}

double TDigitFace::Advance(char32_t letter)
{
    const FT_Face face = freeType_->Face;
    // Render leaves its matrix and shift on the face, so they are cleared before measuring.
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Char(face, letter, loadFlags_) != 0)
        return 0;
    return face->glyph->linearHoriAdvance / 65536.0;
}

double TDigitFace::InkLeft(char digit)
{
    const FT_Face face = freeType_->Face;
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Char(face, static_cast<FT_ULong>(digit), FT_LOAD_NO_SCALE) != 0)
        throw TFontError(std::string("cannot load the digit ") + digit);
    return static_cast<double>(face->glyph->metrics.horiBearingX) * pixelsPerUnit_;
}

std::optional<TGlyphBitmap> TDigitFace::Render(char32_t letter, double penX, double baselineY, double condense,
                                               double slant)
{
    const FT_Face face = freeType_->Face;
    // The whole part places the bitmap and the rest shifts the outline: -1.25 splits into -2 and
    // 0.75, or 48 sixty-fourths.
    const double originX = std::floor(penX);
    const double originY = std::floor(baselineY);
    // The fractions go into the outline's transform, so the glyph lands at sub-pixel
    // positions; FreeType's y axis points up.
    FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(condense * 0x10000)),
                     static_cast<FT_Fixed>(std::lround(slant * 0x10000)), 0, 0x10000};
    FT_Vector delta{static_cast<FT_Pos>(std::lround((penX - originX) * 64)),
                    static_cast<FT_Pos>(std::lround(-(baselineY - originY) * 64))};
    FT_Set_Transform(face, &matrix, &delta);
    if (FT_Load_Char(face, letter, FT_LOAD_RENDER | loadFlags_) != 0)
        return std::nullopt;
    const FT_GlyphSlot glyph = face->glyph;
    TGlyphBitmap bitmap;
    // This points into the face's glyph slot, so the bitmap must be used before the next load on
    // this face.
    bitmap.Coverage = glyph->bitmap.buffer;
    bitmap.Rows = glyph->bitmap.rows;
    bitmap.Width = glyph->bitmap.width;
    bitmap.Pitch = glyph->bitmap.pitch;
    bitmap.Left = static_cast<int>(originX) + glyph->bitmap_left;
    // FreeType counts bitmap_top upward from the baseline: baseline 20 and bitmap_top 14 give row
    // 6.
    bitmap.Top = static_cast<int>(originY) - glyph->bitmap_top;
    return bitmap;
}
