#include "SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string_view>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "Random.h"
#include "WagonNumber.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// The scene is laid out in millimetres on the train: u along it (0 at the left end of
// the wagon whose number is read), Y up from the top of the rail. A frame is a view of
// it at DigitHeight / (the number's height in mm) pixels per millimetre, drawn on a
// canvas a margin larger than the frame, then turned and tilted into the frame.

namespace {

// ---------------------------------------------------------------------------------
// Small arithmetic.

using TColour = cv::Vec3f;  // BGR, 0..255

double Luminance(const TColour& bgr)
{
    return 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
}

TColour ToColour(cv::Vec3b bgr)
{
    return TColour(bgr[0], bgr[1], bgr[2]);
}

std::uint8_t ToLevel(double value)
{
    return value > 0 ? static_cast<std::uint8_t>(std::min(value, 255.0) + 0.5) : 0;  // NaN too
}

cv::Vec3b ToBytes(const TColour& bgr)
{
    return cv::Vec3b(ToLevel(bgr[0]), ToLevel(bgr[1]), ToLevel(bgr[2]));
}

// The sine, cosine and exponential by plain arithmetic: the C library picks its code by
// the processor (with fused multiply-adds or without), which may change the last bit
// and so, now and then, a pixel.
double Sine(double x)
{
    x -= 2 * M_PI * std::floor(x / (2 * M_PI) + 0.5);  // -pi..pi
    if (x > M_PI / 2)
        x = M_PI - x;
    else if (x < -M_PI / 2)
        x = -M_PI - x;
    const double x2 = x * x;
    return x * (1 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 + x2 * (-1.0 / 39916800))))));
}

double Cosine(double x)
{
    return Sine(x + M_PI / 2);
}

// e^x for x <= 0, within 1e-4 of it: (1 + x/1024)^1024 by ten squarings.
double ExpNegative(double x)
{
    double y = 1 + std::max(x, -700.0) / 1024;
    if (y <= 0)
        return 0;
    for (int i = 0; i < 10; ++i)
        y *= y;
    return y;
}

// The hue of `bgr` at the luminance `level`, as far as the channels allow.
TColour AtLuminance(const TColour& bgr, double level)
{
    TColour scaled = bgr * static_cast<float>(level / std::max(1.0, Luminance(bgr)));
    for (int c = 0; c < 3; ++c)
        scaled[c] = std::min(scaled[c], 255.0f);
    return scaled;
}

TColour Mix(const TColour& a, const TColour& b, float t)
{
    return a + (b - a) * t;
}

double Smooth(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

int Between(TRandom& random, int low, int high)
{
    return low + random.Below(high - low + 1);
}

bool Chance(TRandom& random, double p)
{
    return random.Unit() < p;
}

template <typename T>
const T& OneOf(TRandom& random, const std::vector<T>& items)
{
    return items[static_cast<std::size_t>(random.Below(static_cast<int>(items.size())))];
}

// A sample of roughly normal noise from one 64-bit draw: four 16-bit uniforms summed
// (Irwin-Hall), scaled to unit variance. Cheap enough for every pixel of a frame.
float QuickNormal(TRandom& random)
{
    const std::uint64_t bits = random.Next();
    const int sum = static_cast<int>(bits & 0xFFFF) + static_cast<int>((bits >> 16) & 0xFFFF) +
                    static_cast<int>((bits >> 32) & 0xFFFF) + static_cast<int>(bits >> 48);
    return static_cast<float>((sum / 65536.0 - 2.0) * 1.7320508);
}

// ---------------------------------------------------------------------------------
// Smooth random fields.

// Values on a regular grid over a rectangle, read between the points bilinearly and
// held at the edge outside.
class TGrid {
public:
    TGrid() = default;
    TGrid(double u0, double y0, double width, double height, double cell)
        : u0_(u0), y0_(y0), cell_(cell), perCell_(1 / cell), columns_(static_cast<int>(std::ceil(width / cell)) + 2),
          rows_(static_cast<int>(std::ceil(height / cell)) + 2),
          values_(static_cast<std::size_t>(columns_) * rows_, 0.0f)
    {
    }

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    double U(int column) const { return u0_ + column * cell_; }
    double Y(int row) const { return y0_ + row * cell_; }
    float& Cell(int column, int row) { return values_[static_cast<std::size_t>(row) * columns_ + column]; }

    float At(double u, double y) const
    {
        if (values_.empty())
            return 0;
        const double fu = std::clamp((u - u0_) * perCell_, 0.0, columns_ - 1.001);
        const double fy = std::clamp((y - y0_) * perCell_, 0.0, rows_ - 1.001);
        const int i = static_cast<int>(fu);
        const int j = static_cast<int>(fy);
        const float a = static_cast<float>(fu - i);
        const float b = static_cast<float>(fy - j);
        const float* row = &values_[static_cast<std::size_t>(j) * columns_ + i];
        const float top = row[0] + (row[1] - row[0]) * a;
        const float bottom = row[columns_] + (row[columns_ + 1] - row[columns_]) * a;
        return top + (bottom - top) * b;
    }

private:
    double u0_ = 0, y0_ = 0, cell_ = 1, perCell_ = 1;
    int columns_ = 0, rows_ = 0;
    std::vector<float> values_;
};

// Fractal noise: lattices of random values, each twice as fine and half as strong as
// the one before, the finest twice the grid's cell, smoothly interpolated onto the grid.
// About -1..1, most of it within +-0.5.
TGrid SmoothNoise(TRandom& random, double u0, double y0, double width, double height, double cell, int octaves)
{
    TGrid grid(u0, y0, width, height, cell);
    double amplitude = 1, total = 0;
    for (int octave = 0; octave < octaves; ++octave, amplitude *= 0.5) {
        const int step = 2 << (octaves - 1 - octave);  // grid cells per lattice cell
        const int columns = grid.Columns() / step + 2;
        const int rows = grid.Rows() / step + 2;
        std::vector<float> lattice(static_cast<std::size_t>(columns) * rows);
        for (float& value : lattice)
            value = static_cast<float>(random.Uniform(-1, 1));
        std::vector<float> weights(static_cast<std::size_t>(step));
        for (int k = 0; k < step; ++k)
            weights[k] = static_cast<float>(Smooth(0, 1, static_cast<double>(k) / step));
        for (int row = 0; row < grid.Rows(); ++row) {
            const int j = row / step;
            const float b = weights[row % step];
            for (int column = 0; column < grid.Columns(); ++column) {
                const int i = column / step;
                const float a = weights[column % step];
                const float* cell = &lattice[static_cast<std::size_t>(j) * columns + i];
                const float top = cell[0] + (cell[1] - cell[0]) * a;
                const float bottom = cell[columns] + (cell[columns + 1] - cell[columns]) * a;
                grid.Cell(column, row) += static_cast<float>(amplitude) * (top + (bottom - top) * b);
            }
        }
        total += amplitude;
    }
    for (int row = 0; row < grid.Rows(); ++row)
        for (int column = 0; column < grid.Columns(); ++column)
            grid.Cell(column, row) /= static_cast<float>(total);
    return grid;
}

// A random value -1..1 for a lattice point, hashed from it.
float LatticeValue(std::uint64_t seed, std::int64_t i, std::int64_t j)
{
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull) ^
                      (static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full);
    h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<float>(static_cast<std::int32_t>(h >> 32)) * (1.0f / 2147483648.0f);
}

// Value noise computed where it is needed, without a grid: lattice values smoothly
// interpolated. -1..1. The lattice is turned against the
// pixels, whose rows and columns it would show otherwise.
float HashNoise(std::uint64_t seed, double x0, double y0)
{
    const double x = 0.8 * x0 - 0.6 * y0, y = 0.6 * x0 + 0.8 * y0;
    const double fx = std::floor(x), fy = std::floor(y);
    const auto i = static_cast<std::int64_t>(fx), j = static_cast<std::int64_t>(fy);
    const float tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
    const float a = tx * tx * (3 - 2 * tx), b = ty * ty * (3 - 2 * ty);
    const float c00 = LatticeValue(seed, i, j), c10 = LatticeValue(seed, i + 1, j);
    const float c01 = LatticeValue(seed, i, j + 1), c11 = LatticeValue(seed, i + 1, j + 1);
    const float top = c00 + (c10 - c00) * a;
    const float bottom = c01 + (c11 - c01) * a;
    return top + (bottom - top) * b;
}

// ---------------------------------------------------------------------------------
// Text, drawn by FreeType at any size.

struct TTextStyle {
    int Font = 0;           // index into SceneFonts()
    double CapHeight = 20;  // pixels from the top of a flat-topped digit to the baseline
    double Condense = 1;    // horizontal scale
    double Slant = 0;       // horizontal shift per pixel of height
    double Tracking = 0;    // pixels added between letters
};

// A face whose size is set by the height of its digits. Throws TSceneError.
class TFace {
public:
    TFace(FT_Library library, const TSceneFont& font)
    {
        if (FT_New_Face(library, font.File, 0, &face_) != 0)
            throw TSceneError(std::string("cannot load the font ") + font.File + " (Debian package " + font.Package + ")");
        // The digit 1 is flat-topped in every face: its height is the height the style asks.
        if (FT_Load_Char(face_, '1', FT_LOAD_NO_SCALE) != 0 || face_->glyph->metrics.horiBearingY <= 0) {
            FT_Done_Face(face_);
            throw TSceneError(std::string("the font ") + font.File + " has no digits");
        }
        digitUnits_ = static_cast<double>(face_->glyph->metrics.horiBearingY);
    }
    ~TFace() { FT_Done_Face(face_); }
    TFace(const TFace&) = delete;
    TFace& operator=(const TFace&) = delete;

    void SetCapHeight(double pixels)
    {
        const double em = pixels * face_->units_per_EM / digitUnits_;
        FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    }

    // Pixels the pen moves past the letter at the size set, before condensing.
    double Advance(char32_t letter)
    {
        FT_Set_Transform(face_, nullptr, nullptr);
        if (FT_Load_Char(face_, letter, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return 0;
        return face_->glyph->linearHoriAdvance / 65536.0;
    }

    // The letter rendered condensed and slanted, its origin the fractions of a pixel right
    // of and below a pixel's corner; null for a letter the face lacks.
    FT_GlyphSlot Render(char32_t letter, const TTextStyle& style, double fractionX, double fractionY)  // 0..1 pixel
    {
        FT_Matrix matrix{static_cast<FT_Fixed>(std::lround(style.Condense * 0x10000)),
                         static_cast<FT_Fixed>(std::lround(style.Slant * 0x10000)), 0, 0x10000};
        FT_Vector delta{static_cast<FT_Pos>(std::lround(fractionX * 64)), static_cast<FT_Pos>(std::lround(-fractionY * 64))};
        FT_Set_Transform(face_, &matrix, &delta);
        if (FT_Load_Char(face_, letter, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return nullptr;
        return face_->glyph;
    }

private:
    FT_Face face_ = nullptr;
    double digitUnits_ = 1;
};

// How a text's letters go onto a coverage canvas (CV_32FC1, 0..1).
enum class TInkMode { Paint, Erase };

// Pixels from the pen's start to the end of the text.
double TextWidth(TFace& face, std::u32string_view text, const TTextStyle& style)
{
    face.SetCapHeight(style.CapHeight);
    double width = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        width += face.Advance(text[i]) * style.Condense + (i + 1 < text.size() ? style.Tracking : 0);
    return width;
}

// Draws the text with its pen starting at penX on the baseline; Paint keeps the larger
// coverage where letters meet, Erase cuts the letters out of what is there. When `ink`
// is given, it receives for each letter the centres of its pixels at least half covered,
// wherever they are, on the canvas or off it.
void DrawText(TFace& face, std::u32string_view text, const TTextStyle& style, double penX, double baselineY,
              cv::Mat& coverage, TInkMode mode, std::vector<std::vector<cv::Point2f>>* ink = nullptr)
{
    face.SetCapHeight(style.CapHeight);
    const double originY = std::floor(baselineY);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double originX = std::floor(penX);
        const double advance = face.Advance(text[i]) * style.Condense;
        const FT_GlyphSlot glyph = face.Render(text[i], style, penX - originX, baselineY - originY);
        penX += advance + style.Tracking;
        if (ink != nullptr)
            ink->emplace_back();
        if (glyph == nullptr)
            continue;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const int left = static_cast<int>(originX) + glyph->bitmap_left;
        const int top = static_cast<int>(originY) - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + static_cast<int>(row);
            const bool rowInside = y >= 0 && y < coverage.rows;
            float* line = rowInside ? coverage.ptr<float>(y) : nullptr;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const std::uint8_t value = bitmap.buffer[row * bitmap.pitch + column];
                const int x = left + static_cast<int>(column);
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

// Adds a rectangle to the coverage, its edges anti-aliased by the area they cover.
void FillRect(cv::Mat& coverage, double x0, double y0, double x1, double y1)
{
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int right = std::min(coverage.cols - 1, static_cast<int>(std::ceil(x1)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int bottom = std::min(coverage.rows - 1, static_cast<int>(std::ceil(y1)));
    for (int y = top; y <= bottom; ++y) {
        const double cy = std::clamp(std::min(y + 1.0, y1) - std::max<double>(y, y0), 0.0, 1.0);
        float* line = coverage.ptr<float>(y);
        for (int x = left; x <= right; ++x) {
            const double cx = std::clamp(std::min(x + 1.0, x1) - std::max<double>(x, x0), 0.0, 1.0);
            line[x] = std::max(line[x], static_cast<float>(cx * cy));
        }
    }
}

// ---------------------------------------------------------------------------------
// The wagons.

// A row (or column) of rivet heads along a sill, a post or a seam.
struct TRivets {
    bool Vertical = false;
    double From = 0, To = 0;  // along the row, mm
    double Across = 0;        // the row's line, mm
    double Pitch = 150;
    double Radius = 12;
};

// Where a wagon's side, roof, running gear and textures are, in mm from its left end.
struct TWagonBody {
    TWagonKind Kind = TWagonKind::Gondola;
    double Start = 0;   // u of the left end on the train
    double Length = 0;
    double Bottom = 0;  // the side's lower and upper edges; a tank car's barrel between them
    double Top = 0;
    TColour Colour;
    TColour RoofColour;
    TColour UnderColour;  // frame, bogies, wheels
    double Weathering = 0;
    double LightSide = -1;  // the light comes from the left (-1) or the right (+1)
    double Relief = 0.3;    // how strongly the light models the ribs

    // Gondola: posts; boxcar: the corrugation and the door; both: panel seams.
    std::vector<double> Posts;
    double PostHalfWidth = 80;
    std::vector<std::pair<double, double>> Corrugations;  // gondola: horizontal ribs, centre Y and half height
    double RibPitch = 0, RibHalfWidth = 0, RibPhase = 0;
    double DoorLeft = 0, DoorRight = 0;
    TColour DoorColour;
    std::vector<double> Seams;
    // Tank car: the barrel's axis and radius, the depth of its domed ends, the frame.
    double BarrelCentre = 0, BarrelRadius = 0, CapDepth = 0, BarrelInset = 0;
    bool Stripe = false;
    double StripeY = 0, StripeHalf = 0;
    TColour StripeColour;
    bool Ladder = false;
    // Gondola: a load heaped above the sides.
    bool Load = false;
    TColour LoadColour;
    TGrid LoadHeight;  // about -1..1 along the wagon: the heap rises 600 mm * (0.5 + this) over the sides
    std::array<double, 2> Bogies{};  // centres
    std::vector<TRivets> Rivets;
    // Patches of other paint where the side was repaired.
    std::vector<std::pair<cv::Rect2d, TColour>> Patches;
    // A rectangle of fresh paint where the number was renewed.
    bool Renewed = false;
    cv::Rect2d RenewedArea;
    TColour RenewedColour;

    TGrid Grime;   // dirt, about -1..1
    TGrid Fading;  // sun-faded paint, about -1..1
    TGrid Dents;   // the sheet's slope along the wagon, from the same field
    TGrid Rust;    // rust: patches of fractal noise with streaks added, 0..1
    std::uint64_t WearSeed = 0;

    double End() const { return Start + Length; }
};

// What one point of a wagon shows before the markings and the light.
struct TSurface {
    TColour Base;       // paint
    float Relief = 1;   // light the shape catches
    float Rust = 0;     // 0..1 over the paint
    float Grime = 0;    // 0..1 over the paint
    float Tone = 0;     // -1..1: how dark or bright its rust is
    bool Side = false;  // the side sheet, where markings are painted
};

const TColour RustDark{38, 58, 100};
const TColour RustBright{50, 100, 170};
const TColour Dirt{62, 74, 88};

const std::vector<TColour> DarkBodies{
    {34, 38, 102}, {36, 44, 96}, {70, 72, 74}, {32, 31, 30}, {50, 72, 42}, {88, 56, 36}, {40, 60, 92}, {60, 58, 56}};
const std::vector<TColour> LightBodies{
    {180, 182, 180}, {198, 195, 190}, {160, 195, 210}, {110, 200, 215}, {195, 180, 160}, {160, 190, 170}, {150, 160, 170}};
const std::vector<TColour> LightPaints{{230, 235, 235}, {195, 225, 235}, {80, 200, 230}, {220, 220, 215}};
const std::vector<TColour> DarkPaints{{22, 22, 24}, {34, 30, 28}, {30, 30, 30}};

double RandomLength(TRandom& random, TWagonKind kind)
{
    switch (kind) {
    case TWagonKind::Gondola:
        return random.Uniform(12100, 13000);
    case TWagonKind::Boxcar:
        return random.Uniform(13800, 16500);
    case TWagonKind::TankCar:
        break;
    }
    return random.Uniform(10500, 12500);
}

TWagonKind RandomKind(TRandom& random)
{
    const double p = random.Unit();
    return p < 0.5 ? TWagonKind::Gondola : p < 0.75 ? TWagonKind::Boxcar : TWagonKind::TankCar;
}

// Rust streaks running down from where water gathers: under the top chord, from rivets,
// beside posts.
void AddStreaks(TRandom& random, TWagonBody& body, int count)
{
    for (int n = 0; n < count; ++n) {
        double u = random.Uniform(150, body.Length - 150);
        if (!body.Posts.empty() && Chance(random, 0.5))
            u = OneOf(random, body.Posts) + body.LightSide * random.Uniform(-1, 1) * body.PostHalfWidth * 1.6;
        const double top = body.Kind == TWagonKind::TankCar
                               ? body.BarrelCentre + random.Uniform(-0.2, 0.9) * body.BarrelRadius
                               : body.Top - random.Uniform(130, 0.6 * (body.Top - body.Bottom));
        const double length = random.Uniform(150, 1200);
        const double width = random.Uniform(8, 40);
        const double strength = random.Uniform(0.25, 0.8) * (0.4 + 0.6 * body.Weathering);
        const double wiggle = random.Uniform(0, 1) * width;
        for (int row = 0; row < body.Rust.Rows(); ++row) {
            const double y = body.Rust.Y(row);
            if (y > top || y < top - length)
                continue;
            const double along = (top - y) / length;
            const double centre = u + wiggle * Sine(y / 170.0);
            const double spread = width * (1 + along);
            for (int column = 0; column < body.Rust.Columns(); ++column) {
                const double du = (body.Rust.U(column) - centre) / spread;
                if (std::abs(du) > 3)
                    continue;
                float& cell = body.Rust.Cell(column, row);
                cell = std::min(1.0f, cell + static_cast<float>(strength * ExpNegative(-du * du) * (1 - along) *
                                                                std::sqrt(1 - along)));
            }
        }
    }
}

// A wagon of the kind, painted in the colour and weathered as much, with its shape and
// textures drawn from `random`; its left end at 0 on the train.
TWagonBody MakeBody(TRandom& random, TWagonKind kind, const TColour& colour, double weathering)
{
    TWagonBody body;
    body.Kind = kind;
    body.Length = RandomLength(random, kind);
    body.Colour = colour;
    body.Weathering = weathering;
    body.LightSide = Chance(random, 0.5) ? -1 : 1;
    body.Relief = random.Uniform(0.12, 0.45);
    body.UnderColour = AtLuminance(TColour(52, 56, 62), random.Uniform(28, 60));
    body.RoofColour = Chance(random, 0.5) ? colour * random.Uniform(0.8, 1.05)
                                          : AtLuminance(TColour(150, 150, 145), random.Uniform(70, 160));
    const double L = body.Length;
    switch (kind) {
    case TWagonKind::Gondola: {
        body.Bottom = random.Uniform(1050, 1250);
        body.Top = body.Bottom + random.Uniform(1900, 2200);
        const double pitch = random.Uniform(1250, 1650);
        body.PostHalfWidth = random.Uniform(65, 95);
        const double phase = Chance(random, 0.5) ? 0 : 0.5;
        for (int k = -12; k <= 12; ++k) {
            const double u = L / 2 + (k + phase) * pitch;
            if (u > 450 && u < L - 450)
                body.Posts.push_back(u);
        }
        body.Posts.push_back(110);
        body.Posts.push_back(L - 110);
        std::sort(body.Posts.begin(), body.Posts.end());
        if (Chance(random, 0.4)) {
            const int bands = Between(random, 2, 3);
            const double half = random.Uniform(50, 80);
            for (int b = 0; b < bands; ++b)
                body.Corrugations.emplace_back(body.Bottom + (body.Top - body.Bottom) * (b + 1) / (bands + 1.0), half);
        }
        if (Chance(random, 0.6)) {
            const double pitchRivets = random.Uniform(120, 220);
            body.Rivets.push_back({false, 60, L - 60, body.Top - 75, pitchRivets, random.Uniform(9, 14)});
            body.Rivets.push_back({false, 60, L - 60, body.Bottom + 90, pitchRivets, random.Uniform(9, 14)});
            for (double post : body.Posts)
                body.Rivets.push_back({true, body.Bottom + 200, body.Top - 160, post, random.Uniform(160, 260), 10});
        }
        body.Load = Chance(random, 0.4);
        body.LoadColour = Chance(random, 0.7) ? AtLuminance(TColour(32, 32, 34), random.Uniform(18, 40))
                                              : AtLuminance(TColour(80, 95, 110), random.Uniform(60, 110));
        body.LoadHeight = SmoothNoise(random, 0, 0, L, 1, 150, 4);
        break;
    }
    case TWagonKind::Boxcar: {
        body.Bottom = random.Uniform(1150, 1300);
        body.Top = body.Bottom + random.Uniform(2650, 2900);
        body.RibPitch = random.Uniform(400, 650);
        body.RibHalfWidth = random.Uniform(50, 90);
        body.RibPhase = random.Uniform(0, body.RibPitch);
        const double door = random.Uniform(3600, 4000);
        body.DoorLeft = L / 2 - door / 2 + random.Uniform(-300, 300);
        body.DoorRight = body.DoorLeft + door;
        body.DoorColour = colour * random.Uniform(0.85, 1.1);
        const double seam = body.RibPitch * Between(random, 3, 4);
        for (double u = seam; u < L - 100; u += seam)
            if (u < body.DoorLeft - 100 || u > body.DoorRight + 100)
                body.Seams.push_back(u);
        if (Chance(random, 0.5))
            for (double u : body.Seams)
                body.Rivets.push_back({true, body.Bottom + 120, body.Top - 120, u, random.Uniform(140, 200), 10});
        body.Rivets.push_back({false, 60, L - 60, body.Bottom + 70, random.Uniform(150, 250), random.Uniform(9, 13)});
        break;
    }
    case TWagonKind::TankCar: {
        body.BarrelRadius = random.Uniform(1350, 1550);
        body.BarrelCentre = random.Uniform(1280, 1360) + body.BarrelRadius;
        body.Bottom = body.BarrelCentre - body.BarrelRadius;
        body.Top = body.BarrelCentre + body.BarrelRadius;
        body.CapDepth = random.Uniform(420, 620);
        body.BarrelInset = random.Uniform(150, 400);
        for (double u = body.BarrelInset + body.CapDepth + random.Uniform(1500, 2200); u < L - body.BarrelInset - body.CapDepth;
             u += random.Uniform(1600, 2300))
            body.Seams.push_back(u);
        body.Stripe = Chance(random, 0.35);
        body.StripeY = body.BarrelCentre - random.Uniform(0.25, 0.5) * body.BarrelRadius;
        body.StripeHalf = random.Uniform(80, 160);
        body.StripeColour = Chance(random, 0.5) ? TColour(40, 60, 200) : TColour(40, 190, 230);
        body.Ladder = Chance(random, 0.6);
        break;
    }
    }
    const bool tank = kind == TWagonKind::TankCar;
    const double bogie = tank ? random.Uniform(1500, 1900) : random.Uniform(1700, 2100);
    body.Bogies = {bogie, L - bogie};

    body.Grime = SmoothNoise(random, -600, 0, L + 1200, 5200, 40, 4);
    body.Fading = SmoothNoise(random, -600, 0, L + 1200, 5200, 80, 3);
    body.Dents = TGrid(-600, 0, L + 1200, 5200, 40);
    for (int row = 0; row < body.Dents.Rows(); ++row)
        for (int column = 0; column < body.Dents.Columns(); ++column) {
            const double u = body.Dents.U(column), y = body.Dents.Y(row);
            body.Dents.Cell(column, row) = body.Fading.At(u + 80, y) - body.Fading.At(u - 80, y);
        }
    // Rust in clusters of spots: where small-scale noise, raised by a large-scale one,
    // passes a threshold that sinks with the weathering and towards the bottom, where
    // water and dirt stay.
    body.Rust = SmoothNoise(random, -600, 0, L + 1200, 5200, 12, 3);
    const TGrid clusters = SmoothNoise(random, -600, 0, L + 1200, 5200, 60, 4);
    const double threshold = 0.75 - 0.45 * weathering;
    for (int row = 0; row < body.Rust.Rows(); ++row) {
        const double y = body.Rust.Y(row);
        const double low = 1 - std::clamp((y - body.Bottom) / (body.Top - body.Bottom), 0.0, 1.0);
        const double edge = threshold - 0.15 * low;
        for (int column = 0; column < body.Rust.Columns(); ++column) {
            float& cell = body.Rust.Cell(column, row);
            const double value = 0.55 * cell + 1.1 * clusters.At(body.Rust.U(column), y);
            cell = static_cast<float>(Smooth(edge, edge + 0.1, value) * 0.85 * std::min(1.0, 0.3 + weathering * 1.2));
        }
    }
    AddStreaks(random, body, static_cast<int>(weathering * random.Uniform(10, 45)));
    const int patches = Chance(random, 0.5) ? Between(random, 1, 4) : 0;
    for (int p = 0; p < patches; ++p) {
        const double width = random.Uniform(400, 3000), height = random.Uniform(300, body.Top - body.Bottom);
        const cv::Rect2d area(random.Uniform(0, L - width), random.Uniform(body.Bottom, body.Top - height), width, height);
        body.Patches.emplace_back(area, colour * static_cast<float>(random.Uniform(0.8, 1.2)));
    }
    body.WearSeed = random.Next();
    return body;
}

// Shading across a rib, tube or post of half-width 1 at t (-1..1): its flanks turned
// towards and away from the light.
float RibShade(double t, double lightSide, double strength)
{
    return static_cast<float>(1 + strength * Sine(M_PI * t) * lightSide);
}

// The rivets' heads: lit on the light's side, shadowed on the other.
void ShadeRivets(const TWagonBody& body, double u, double y, TSurface& surface)
{
    for (const TRivets& row : body.Rivets) {
        const double along = row.Vertical ? y : u;
        const double across = (row.Vertical ? u : y) - row.Across;
        if (std::abs(across) > row.Radius || along < row.From - row.Radius || along > row.To + row.Radius)
            continue;
        const double centre = row.From + std::round((along - row.From) / row.Pitch) * row.Pitch;
        const double du = (row.Vertical ? across : along - centre) / row.Radius;
        const double dy = (row.Vertical ? along - centre : across) / row.Radius;
        const double r2 = du * du + dy * dy;
        if (r2 < 1)
            surface.Relief *= static_cast<float>(1 + 0.5 * (du * body.LightSide + dy * 0.8) - 0.25 * r2 * r2);
    }
}

// The bogies, wheels, sills and frame under the body; false where one sees through.
bool RunningGear(const TWagonBody& body, double u, double y, TSurface& surface)
{
    surface.Base = body.UnderColour;
    surface.Grime = static_cast<float>(0.25 + 0.3 * body.Weathering);
    for (double centre : body.Bogies) {
        const double du = u - centre;
        const double a = std::abs(du);
        if (a > 1400)
            continue;
        // The cast side frame: top chord, columns either side of the springs, a bottom
        // chord rising to the axle boxes.
        const bool topChord = y >= 700 && y <= 860 && a <= 1080 - (y - 700) * 0.4;
        const bool columns = a >= 290 && a <= 380 && y >= 280 && y <= 860;
        const double chord = 290 + 0.42 * std::max(0.0, a - 300);
        const bool bottomChord = a <= 930 && y >= chord && y <= chord + 140;
        const bool axleBox = std::abs(a - 925) <= 175 && y >= 330 && y <= 700;
        if (topChord || columns || bottomChord || axleBox) {
            surface.Relief = axleBox ? 0.85f : topChord && y > 820 ? 1.25f : 1.0f;
            return true;
        }
        if (a < 290 && y > 420 && y < 700) {  // the spring nest: coils, lit on their upper turns
            surface.Relief = static_cast<float>(1.05 + 0.45 * Sine(y / 22.0 + (du > 0 ? 1 : 0)));
            surface.Rust = static_cast<float>(0.15 + 0.3 * body.Weathering);
            return true;
        }
        for (double side : {-925.0, 925.0}) {
            const double dx = du - side, dy = y - 475;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < 475) {  // a solid wheel: rim, dished plate, hub
                surface.Relief = r > 420 ? 1.3f : r < 140 ? 1.15f : static_cast<float>(0.7 + 0.25 * (r - 140) / 280);
                surface.Rust = static_cast<float>(0.12 + 0.25 * body.Weathering) * (r > 420 ? 0.3f : 1.0f);
                return true;
            }
        }
    }
    if (body.Kind == TWagonKind::TankCar) {
        if (u >= 0 && u <= body.Length && y >= 950 && y <= 1250) {  // the frame's side beam
            surface.Relief = y > 1210 ? 1.25f : y < 990 ? 0.7f : 1.0f;
            return true;
        }
    } else if (u >= 0 && u <= body.Length && y >= body.Bottom - 240 && y < body.Bottom) {  // the side sill
        surface.Relief = y > body.Bottom - 40 ? 0.6f : 0.95f;
        return true;
    }
    return false;
}

// The side sheet and what shapes it, for each kind of wagon.
void ShadeGondola(const TWagonBody& body, double u, double y, TSurface& surface)
{
    const double chord = body.Top - 150;
    if (y >= chord) {  // the top chord, its upper face catching the light
        surface.Relief = y > body.Top - 30 ? 1.25f : 1.08f;
        return;
    }
    if (y >= chord - 25) {
        surface.Relief = 0.55f;
        return;
    }
    if (y < body.Bottom + 170) {  // the bottom sill
        surface.Relief = y > body.Bottom + 150 ? 1.2f : 0.88f;
        return;
    }
    for (double post : body.Posts) {
        const double t = (u - post) / body.PostHalfWidth;
        if (std::abs(t) <= 1) {  // a post; the number is painted over it where it must cross one
            surface.Relief = std::abs(t) > 0.78 ? static_cast<float>(1 - 0.45 * body.LightSide * (t < 0 ? 1 : -1))
                                                : 1.04f;
            surface.Side = true;
            return;
        }
        // The post's shadow on the sheet, away from the light.
        const double away = -body.LightSide * (u - post) / body.PostHalfWidth;
        if (away > 1 && away < 1.7)
            surface.Relief *= static_cast<float>(0.72 + 0.28 * (away - 1) / 0.7);
    }
    // The sheets bulge out between the posts.
    const auto right = std::upper_bound(body.Posts.begin(), body.Posts.end(), u);
    if (right != body.Posts.begin() && right != body.Posts.end())
        surface.Relief *= RibShade(2 * (u - right[-1]) / (right[0] - right[-1]) - 1, body.LightSide, 0.06);
    for (const auto& [centre, half] : body.Corrugations) {
        const double t = (y - centre) / half;
        if (std::abs(t) < 1)
            surface.Relief *= RibShade(t, 1, body.Relief);
    }
    surface.Side = true;
}

void ShadeBoxcar(const TWagonBody& body, double u, double y, TSurface& surface)
{
    if (y >= body.Top) {  // the roof, dark under the eave and lighter as it curves up
        surface.Base = body.RoofColour;
        surface.Relief = y < body.Top + 60 ? 0.55f : static_cast<float>(0.8 + 0.5 * (y - body.Top) / 450);
        return;
    }
    if (y > body.Top - 110) {
        surface.Relief = y > body.Top - 30 ? 1.2f : 0.95f;
        return;
    }
    if (y < body.Bottom + 140) {
        surface.Relief = y > body.Bottom + 120 ? 1.2f : 0.9f;
        return;
    }
    if (u >= body.DoorLeft && u <= body.DoorRight) {  // the sliding door: framed, with horizontal ribs
        surface.Base = body.DoorColour;
        const double edge = std::min({u - body.DoorLeft, body.DoorRight - u, y - body.Bottom - 140, body.Top - 110 - y});
        if (edge < 70) {
            surface.Relief = edge < 18 ? 0.5f : 1.12f;
            return;
        }
        const double height = body.Top - body.Bottom - 250;
        const double t = std::fmod((y - body.Bottom - 140) / (height / 5), 1.0) * 2 - 1;
        if (std::abs(t) < 0.35)
            surface.Relief = RibShade(t / 0.35, 1, body.Relief);
        if (std::abs(u - (body.DoorLeft + 180)) < 25 && std::abs(y - (body.Bottom + height * 0.45)) < 300)
            surface.Relief = 0.6f;  // the handle
        return;
    }
    const double rib = std::fmod(u - body.RibPhase + 100 * body.RibPitch, body.RibPitch) - body.RibPitch / 2;
    if (std::abs(rib) < body.RibHalfWidth)
        surface.Relief = RibShade(rib / body.RibHalfWidth, body.LightSide, body.Relief);
    for (double seam : body.Seams)
        if (std::abs(u - seam) < 9)
            surface.Relief *= u < seam ? 0.6f : 1.15f;
    surface.Side = true;
}

// False above and beyond the barrel.
bool ShadeTank(const TWagonBody& body, double u, double y, TSurface& surface)
{
    const double R = body.BarrelRadius;
    const double left = body.BarrelInset, right = body.Length - body.BarrelInset;
    if (body.Ladder && std::abs(u - body.Length / 2 - 900) < 220 && y > 1250 && y < body.Top + 200) {
        const double a = std::abs(u - body.Length / 2 - 900);
        if (a > 190 || std::fmod(y, 300) < 30) {
            surface.Base = body.UnderColour;
            surface.Relief = 1.2f;
            return true;
        }
    }
    if (std::abs(u - body.Length / 2) < 420 && y > body.Top - 60 && y < body.Top + 380) {  // the dome
        surface.Relief = static_cast<float>(0.6 + 0.5 * Cosine((u - body.Length / 2) / 420 * M_PI / 2));
        return true;
    }
    if (u < left || u > right)
        return false;
    // The domed ends narrow the barrel towards the end of the tank.
    const double intoCap = std::max(left + body.CapDepth - u, u - (right - body.CapDepth));
    double half = R, endShade = 1;
    if (intoCap > 0) {
        const double c = intoCap / body.CapDepth;
        half = R * std::sqrt(std::max(0.0, 1 - c * c));
        endShade = 0.55 + 0.45 * std::sqrt(std::max(0.0, 1 - c * c));
    }
    const double ny = (y - body.BarrelCentre) / R;
    if (std::abs(y - body.BarrelCentre) > half)
        return false;
    // A cylinder lit from above and the side, with a soft highlight where the sky is
    // mirrored.
    const double nz = std::sqrt(std::max(0.0, 1 - ny * ny));
    const double glint = (ny - 0.5) / 0.12;
    double shade = 0.3 + 0.75 * (0.6 * nz + 0.4 * ny) + 0.4 * ExpNegative(-glint * glint) * body.Relief;
    shade *= endShade;
    surface.Relief = static_cast<float>(std::clamp(shade, 0.12, 1.35));
    if (body.Stripe && std::abs(y - body.StripeY) < body.StripeHalf && intoCap <= 0)
        surface.Base = AtLuminance(body.StripeColour, std::min(200.0, std::max(90.0, Luminance(body.Colour))));
    for (double seam : body.Seams)
        if (std::abs(u - seam) < 8)
            surface.Relief *= 0.75f;
    surface.Side = intoCap <= 0;
    return true;
}

// What the wagon shows at (u, y) in its own millimetres; false where one sees past it.
bool ShadeWagon(const TWagonBody& body, double u, double y, TSurface& surface)
{
    surface = TSurface{};
    surface.Base = body.Colour;
    bool hit = false;
    if (body.Kind == TWagonKind::TankCar) {
        hit = ShadeTank(body, u, y, surface);
    } else if (u >= 0 && u <= body.Length && y >= body.Bottom) {
        if (body.Kind == TWagonKind::Gondola) {
            if (y <= body.Top) {
                ShadeGondola(body, u, y, surface);
                hit = true;
            } else if (body.Load && u > 150 && u < body.Length - 150 &&
                       y < body.Top + 600 * (0.5 + body.LoadHeight.At(u, 0.0)) * Smooth(150, 900, std::min(u, body.Length - u))) {
                surface.Base = body.LoadColour;
                surface.Relief = static_cast<float>(0.75 + 0.5 * (0.5 + 0.5 * HashNoise(body.WearSeed, u / 25, y / 25)));
                return true;
            }
        } else if (y <= body.Top + 450) {
            ShadeBoxcar(body, u, y, surface);
            hit = true;
        }
    }
    if (!hit)
        return RunningGear(body, u, y, surface);

    if (surface.Side) {
        if (surface.Base == body.Colour)  // repairs repaint the body, not a tank's stripe
            for (const auto& [area, colour] : body.Patches)
                if (area.contains(cv::Point2d(u, y)))
                    surface.Base = colour;
        // Dents: the sheet's slope turned towards or away from the light.
        surface.Relief *= static_cast<float>(1 + 0.8 * body.Relief * body.LightSide * body.Dents.At(u, y));
    }
    const bool renewed = body.Renewed && surface.Side && body.RenewedArea.contains(cv::Point2d(u, y));
    if (renewed)
        surface.Base = body.RenewedColour;
    const double weathering = renewed ? body.Weathering * 0.25 : body.Weathering;
    ShadeRivets(body, u, y, surface);
    const double low = 1 - std::clamp((y - body.Bottom) / (body.Top - body.Bottom), 0.0, 1.0);
    const double fade = 0.5 + 0.5 * body.Fading.At(u, y);
    // Sun-faded paint: lighter and greyer.
    const float grey = static_cast<float>(Luminance(surface.Base) * 1.3 + 15);
    surface.Base = Mix(surface.Base, TColour(grey, grey, grey), static_cast<float>(0.35 * weathering * fade));
    const float dirt = body.Grime.At(u, y);
    surface.Grime = static_cast<float>(std::clamp(weathering * (0.08 + 0.5 * low * low) * (0.6 + 0.9 * dirt), 0.0, 0.85));
    surface.Tone = std::clamp(-2 * dirt, -1.0f, 1.0f);
    surface.Rust = static_cast<float>(renewed ? 0.2 * body.Rust.At(u, y) : body.Rust.At(u, y));
    return true;
}

// ---------------------------------------------------------------------------------
// The markings: what is stencilled on the side besides the number.

struct TMarking {
    enum class TKind { Text, Frame, Block } Kind = TKind::Text;
    std::u32string Text;  // Text: the line; Block: the letters cut out of it
    TTextStyle Style;     // its CapHeight in mm, scaled when drawn
    double U = 0;         // Text: the pen's start; Frame, Block: the left edge
    double Y = 0;         // Text: the baseline; Frame, Block: the bottom edge
    double Width = 0, Height = 0;  // Frame, Block, mm
    double Line = 0;      // Frame: the width of its line, mm
    std::u32string Second;  // Frame: a second line of text under the first
};

// ---------------------------------------------------------------------------------
// The background: what is seen past the train, fixed in the frame.

struct TBackground {
    TColour Sky, SkyTop, Trees, Ground, Ballast, Rail, Sleeper;
    double TreeLine = 4000;   // mm above the rail where the trees meet the sky
    TGrid TreeEdge;           // about -1..1 along the frame
    TGrid Texture;            // about -1..1 over the frame, in clumps of up to 64 pixels
    std::uint64_t GrainSeed = 0;
    double Stone = 1;         // pixels across a stone of the ballast
    int Wires = 0;            // overhead contact wires
    double WireHeight = 0, WireSag = 0;  // mm
    bool Mast = false;
    double MastX = 0, MastHalf = 0;  // frame pixels
    TColour MastColour;
    bool FarTrain = false;
    double FarBottom = 0, FarTop = 0, FarPitch = 0;  // mm, as seen
    TColour FarColour;
    double SleeperPitch = 0;  // frame pixels
};

TBackground MakeBackground(TRandom& random, TFrameSize size, double scale)
{
    TBackground background;
    const double sky = random.Uniform(160, 250);
    background.Sky = AtLuminance(Chance(random, 0.5) ? TColour(205, 200, 195) : TColour(225, 205, 185), sky);
    background.SkyTop = background.Sky * static_cast<float>(random.Uniform(0.85, 1.02));
    background.Trees = AtLuminance(Chance(random, 0.6) ? TColour(60, 85, 70) : TColour(55, 95, 85), random.Uniform(30, 75));
    background.Ground = AtLuminance(TColour(95, 115, 120), random.Uniform(70, 125));
    background.Ballast = AtLuminance(TColour(120, 125, 130), random.Uniform(85, 150));
    background.Rail = TColour(150, 152, 158);
    background.Sleeper = AtLuminance(TColour(140, 140, 135), random.Uniform(90, 160));
    background.TreeLine = random.Uniform(2500, 6000);
    background.Wires = Between(random, 0, 2);
    background.WireHeight = random.Uniform(5500, 6800);
    background.WireSag = random.Uniform(0, 250);
    const double width = size.Width * 1.4, height = size.Height * 1.4;
    background.TreeEdge = SmoothNoise(random, -0.2 * size.Width, 0, width, 1, std::max(1.0, 150 * scale), 4);
    background.Texture = SmoothNoise(random, -0.2 * size.Width, -0.2 * size.Height, width, height, 4, 4);
    background.GrainSeed = random.Next();
    background.Stone = std::max(1.2, random.Uniform(40, 70) * scale);
    background.Mast = Chance(random, 0.35);
    background.MastX = random.Uniform(0, size.Width);
    background.MastHalf = std::max(1.5, random.Uniform(120, 180) * scale);
    background.MastColour = AtLuminance(TColour(150, 152, 150), random.Uniform(100, 170));
    background.FarTrain = Chance(random, 0.3);
    background.FarBottom = random.Uniform(700, 1000);
    background.FarTop = background.FarBottom + random.Uniform(1800, 2600);
    background.FarPitch = random.Uniform(900, 1600);
    background.FarColour = AtLuminance(OneOf(random, DarkBodies), random.Uniform(30, 80));
    background.SleeperPitch = 550 * scale;
    return background;
}

// The background at frame column x and row frameY (without margin), y mm above the rail.
TColour BackgroundAt(const TBackground& background, double x, double frameY, double y, double scale)
{
    const float texture = background.Texture.At(x, frameY);
    // Stones, leaves: a grain of the size of a stone, with every pixel a little different.
    const float speck = LatticeValue(background.GrainSeed + 1, static_cast<std::int64_t>(std::floor(x)),
                                     static_cast<std::int64_t>(std::floor(frameY)));
    const auto grain = [&](double size) {
        return 0.6f * HashNoise(background.GrainSeed, x / size, frameY / size) + 0.2f * speck;
    };
    if (y < -180) {  // ballast and the ends of the sleepers
        const double phase = std::fmod(x + 1e6 * background.SleeperPitch, background.SleeperPitch);
        if (y > -400 && phase < background.SleeperPitch * 0.4)
            return background.Sleeper * (0.8f + 0.15f * texture + 0.1f * grain(background.Stone * 2));
        return background.Ballast * (0.85f + 0.3f * texture + 0.35f * grain(background.Stone));
    }
    if (y < 0) {  // the near rail: its polished head, its side, the web in shadow
        if (y > -16)
            return background.Rail * 1.35f;
        if (y > -70)
            return background.Rail * 0.75f;
        return background.Rail * (y > -160 ? 0.35f : 0.6f);
    }
    if (background.Mast && std::abs(x - background.MastX) < background.MastHalf)
        return background.MastColour * static_cast<float>(0.75 + 0.4 * (x - background.MastX) / background.MastHalf);
    if (background.FarTrain && y > background.FarBottom && y < background.FarTop) {
        const double pitchPixels = background.FarPitch * scale;
        const double phase = std::fmod(x + 1e6 * pitchPixels, pitchPixels);
        return background.FarColour * (phase < std::max(1.0, 25 * scale) ? 0.6f : 1.0f + 0.2f * texture);
    }
    if (y < 350)
        return (y > 250 && y < 300 ? background.Rail : background.Ballast * 0.8f) *
               (0.9f + 0.3f * texture + 0.3f * grain(background.Stone * 0.7));
    if (y < 1100)
        return background.Ground * (0.9f + 0.4f * texture + 0.2f * grain(3));
    // Crowns of trees, far behind and so smaller than the train: bumps on a slowly rising
    // and falling line, ragged by the leaves.
    const double crowns = std::abs(HashNoise(background.GrainSeed + 2, x / std::max(2.0, 700 * scale), 0.5));
    const double treeLine = background.TreeLine + 700 * background.TreeEdge.At(x, 0.0) + 400 * crowns +
                            100 * grain(std::max(1.5, 60 * scale));
    if (y < treeLine)
        return background.Trees * (0.9f + 0.3f * texture + 0.4f * grain(std::max(2.5, 90 * scale)));
    const double along = x / std::max(1.0, 4000 * scale);
    for (int wire = 0; wire < background.Wires; ++wire) {
        const double sine = Sine(M_PI * (along + 0.37 * wire));
        const double sag = background.WireSag * sine * sine;
        if (std::abs(y - (background.WireHeight + 700 * wire - sag)) < std::max(8.0, 0.7 / scale))
            return background.Sky * 0.35f;
    }
    const float up = static_cast<float>(std::clamp((y - treeLine) / 6000, 0.0, 1.0));
    return Mix(background.Sky, background.SkyTop, up) * (1 + 0.06f * texture);
}

// ---------------------------------------------------------------------------------
// Motion blur: a box along the rows, of a length in pixels that may have a fraction.

void BlurRows(cv::Mat& image, double length)
{
    if (length < 0.3)
        return;
    const int channels = image.channels();
    // Whole taps as far as the length allows, and a partial one at each end.
    const int half = std::max(0, static_cast<int>(std::floor((length - 1) / 2)));
    const float tail = static_cast<float>(std::max(0.0, (length - (2 * half + 1)) / 2));
    const float norm = 1.0f / static_cast<float>(2 * half + 1 + 2 * tail);
    std::vector<double> sums(static_cast<std::size_t>(channels));
    std::vector<float> row(static_cast<std::size_t>(image.cols * channels));
    for (int y = 0; y < image.rows; ++y) {
        float* line = image.ptr<float>(y);
        std::copy(line, line + row.size(), row.begin());
        const auto at = [&](int x, int c) { return row[static_cast<std::size_t>(std::clamp(x, 0, image.cols - 1) * channels + c)]; };
        for (int c = 0; c < channels; ++c) {
            double sum = 0;
            for (int k = -half; k <= half; ++k)
                sum += at(k, c);
            sums[c] = sum;
        }
        for (int x = 0; x < image.cols; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double partial = tail > 0 ? tail * (at(x - half - 1, c) + at(x + half + 1, c)) : 0.0;
                line[x * channels + c] = static_cast<float>((sums[c] + partial) * norm);
                sums[c] += at(x + half + 1, c) - at(x - half, c);
            }
        }
    }
}

// ---------------------------------------------------------------------------------
// The wagon whose number is read, with its markings and neighbours, laid out once for
// all its frames.

constexpr double NumberWidthPerHeight = 7.5;  // eight digits with their spacing, at most

struct TTrain {
    TWagonScene Scene;
    double Scale = 1;        // pixels per mm
    double NumberMm = 170;   // the digits' height on the wagon
    TTextStyle NumberStyle;  // in pixels
    double NumberU = 0, NumberY = 0;  // the pen's start and the baseline, mm
    double InkLeft = 0, InkWidth = 0;  // pixels from the pen's start, across the digits' ink
    std::vector<TMarking> Markings;   // of the number's wagon
    std::map<int, TWagonBody> Bodies;  // by place in the train: 0 the number's wagon
    std::map<int, std::vector<TMarking>> NeighbourMarkings;
    TBackground Background;
    double LeadIn = 0, LeadOut = 0;  // pixels the number is outside the frame at the first and last frame
    double NumberRow = 0;            // frame row of the middle of the number
    double SwayAmplitude = 0, SwayPhase = 0, ExposureSwing = 0, Exposure = 1;
    double Vignette = 0;
    double LightAngle = 0;
    // The cast shadow: a half-plane or a band in the frame, its edge soft.
    bool ShadowBand = false;
    cv::Point2d ShadowPoint;
    double ShadowAngle = 0, ShadowWidth = 0, ShadowSoftness = 0;
    std::uint64_t Neighbours = 0;
};

// Rectangles (mm) the markings already take, so that new ones keep clear of them.
class TOccupied {
public:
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

std::u32string Ascii(const std::string& text)
{
    return std::u32string(text.begin(), text.end());
}

std::u32string Decimal(TRandom& random, int low, int high)
{
    const int tenths = Between(random, low * 10, high * 10);
    return Ascii(std::to_string(tenths / 10) + "," + std::to_string(tenths % 10));
}

std::string Digits(TRandom& random, int count)
{
    std::string digits;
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
    const std::vector<std::u32string> kinds{U"ДР ", U"КР ", U"ТОР ", U"ДР "};
    std::u32string first = OneOf(random, kinds) + Ascii(date);
    const std::vector<std::u32string> places{U"ВЧДЭ-", U"ВЧДР-", U"ДЕПО ", U"ВРЗ "};
    std::u32string second = OneOf(random, places) + Ascii(std::to_string(Between(random, 1, 40)));
    if (Chance(random, 0.3))
        second = Ascii(Digits(random, 4));
    return {first, second};
}

} // namespace

// ---------------------------------------------------------------------------------
// The public names.

bool operator==(TFrameSize a, TFrameSize b)
{
    return a.Width == b.Width && a.Height == b.Height;
}

const std::vector<TSceneFont>& SceneFonts()
{
    static const std::vector<TSceneFont> fonts{
        {"liberation-narrow", "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf", "fonts-liberation", 1.0, true},
        {"dejavu-condensed", "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf", "fonts-dejavu-extra", 0.9, true},
        {"pt-sans-narrow", "/usr/share/fonts/truetype/paratype/PTN77F.ttf", "fonts-paratype", 1.0, true},
        {"roboto-condensed", "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf", "fonts-roboto-unhinted", 1.0, true},
        {"freesans-bold", "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf", "fonts-freefont-ttf", 0.8, true},
        {"din", "/usr/share/fonts/truetype/opendin/OSP-DIN.ttf", "fonts-opendin", 1.0, false},
    };
    return fonts;
}

std::string SceneFontNames()
{
    std::string names;
    for (const TSceneFont& font : SceneFonts())
        names += std::string(names.empty() ? "" : ", ") + font.Name;
    return names;
}

int SceneFontIndex(std::string_view name)
{
    const std::vector<TSceneFont>& fonts = SceneFonts();
    const auto found = std::find_if(fonts.begin(), fonts.end(), [&](const TSceneFont& font) { return name == font.Name; });
    if (found == fonts.end())
        throw TSceneError("unknown font " + std::string(name) + " (the fonts are " + SceneFontNames() + ")");
    return static_cast<int>(found - fonts.begin());
}

const std::vector<TFrameSize>& CameraFrameSizes()
{
    static const std::vector<TFrameSize> sizes{{320, 240},  {352, 288},  {640, 480},  {704, 576}, {800, 600},
                                               {1024, 768}, {1280, 720}, {1280, 960}, {1920, 1080}};
    return sizes;
}

const char* ToString(TWagonKind kind)
{
    switch (kind) {
    case TWagonKind::Gondola:
        return "gondola";
    case TWagonKind::Boxcar:
        return "boxcar";
    case TWagonKind::TankCar:
        break;
    }
    return "tank-car";
}

const char* ToString(TPolarity polarity)
{
    return polarity == TPolarity::LightOnDark ? "light-on-dark" : "dark-on-light";
}

const char* ToString(TVisibility visibility)
{
    switch (visibility) {
    case TVisibility::Whole:
        return "whole";
    case TVisibility::Partial:
        return "partial";
    case TVisibility::None:
        break;
    }
    return "none";
}

TPolarity PolarityOf(const TWagonScene& scene)
{
    return Luminance(ToColour(scene.NumberPaint)) > Luminance(ToColour(scene.BodyColour)) ? TPolarity::LightOnDark
                                                                                          : TPolarity::DarkOnLight;
}

double ContrastOf(const TWagonScene& scene)
{
    return std::abs(Luminance(ToColour(scene.NumberPaint)) - Luminance(ToColour(scene.BodyColour)));
}

namespace {

std::string SizeText(TFrameSize size)
{
    return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

bool Within(TFrameSize size, TFrameSize low, TFrameSize high)
{
    return size.Width >= low.Width && size.Height >= low.Height && size.Width <= high.Width && size.Height <= high.Height;
}

// The sizes a wagon's frames may have under the options.
std::vector<TFrameSize> SizeChoices(const TSceneOptions& options)
{
    if (options.MinSize == options.MaxSize)
        return {options.MinSize};
    std::vector<TFrameSize> sizes;
    for (TFrameSize size : CameraFrameSizes())
        if (Within(size, options.MinSize, options.MaxSize))
            sizes.push_back(size);
    return sizes;
}

// The tallest digits whose number fits a frame of the size.
int TallestDigits(TFrameSize size)
{
    return std::min(static_cast<int>(size.Width / NumberWidthPerHeight), size.Height / 4);
}

std::string NumberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

void CheckRange(const char* what, double value, double low, double high)
{
    if (!(value >= low && value <= high))
        throw TSceneError(std::string(what) + " " + NumberText(value) + " is outside " + NumberText(low) + ".." +
                          NumberText(high));
}

void CheckSize(const char* what, TFrameSize size)
{
    if (!Within(size, SmallestFrame, LargestFrame))
        throw TSceneError(std::string(what) + " " + SizeText(size) + " is outside " + SizeText(SmallestFrame) + ".." +
                          SizeText(LargestFrame));
}

void CheckDigitHeight(const char* what, int height, TFrameSize size)
{
    if (height < SmallestDigitHeight || height > LargestDigitHeight)
        throw TSceneError(std::string(what) + " " + std::to_string(height) + " is outside " +
                          std::to_string(SmallestDigitHeight) + ".." + std::to_string(LargestDigitHeight));
    if (height > TallestDigits(size))
        throw TSceneError(std::string(what) + " " + std::to_string(height) + " is too high for " + SizeText(size) +
                          " frames: a number of digits " + std::to_string(height) + " px high is up to " +
                          std::to_string(static_cast<int>(height * NumberWidthPerHeight)) +
                          " px wide; at most " + std::to_string(TallestDigits(size)) + " fits");
}

void CheckScene(const TWagonScene& scene, int frame)
{
    if (scene.Number.size() != 8 || scene.Number.find_first_not_of("0123456789") != std::string::npos)
        throw TSceneError("the number \"" + scene.Number + "\" is not eight digits");
    if (scene.Font < 0 || scene.Font >= static_cast<int>(SceneFonts().size()))
        throw TSceneError("font " + std::to_string(scene.Font) + " is not one of the " +
                          std::to_string(SceneFonts().size()) + " scene fonts");
    CheckSize("frame size", scene.Size);
    CheckDigitHeight("digit height", scene.DigitHeight, scene.Size);
    CheckRange("frames", scene.Frames, 1, 1000);
    CheckRange("frame", frame, 0, scene.Frames - 1);
    CheckRange("weathering", scene.Weathering, 0, 1);
    const TCamera& camera = scene.Camera;
    CheckRange("motion blur", camera.MotionBlur, 0, 60);
    CheckRange("defocus", camera.Defocus, 0, 8);
    CheckRange("noise", camera.Noise, 0, 40);
    CheckRange("tilt", camera.Tilt, -10, 10);
    CheckRange("keystone", camera.Keystone, -0.2, 0.2);
    CheckRange("light gradient", camera.LightGradient, -0.8, 0.8);
    CheckRange("shadow", camera.Shadow, 0, 0.9);
    CheckRange("JPEG quality", camera.JpegQuality, 0, 100);
}

} // namespace

void CheckSceneOptions(const TSceneOptions& options)
{
    if (options.FramesPerWagon < 1 || options.FramesPerWagon > 1000)
        throw TSceneError("frames per wagon " + std::to_string(options.FramesPerWagon) + " is outside 1..1000");
    CheckSize("the smallest frame size", options.MinSize);
    CheckSize("the largest frame size", options.MaxSize);
    if (options.MinSize.Width > options.MaxSize.Width || options.MinSize.Height > options.MaxSize.Height)
        throw TSceneError("the smallest frame size " + SizeText(options.MinSize) + " exceeds the largest " +
                          SizeText(options.MaxSize));
    const std::vector<TFrameSize> sizes = SizeChoices(options);
    if (sizes.empty()) {
        std::string known;
        for (TFrameSize size : CameraFrameSizes())
            known += (known.empty() ? "" : ", ") + SizeText(size);
        throw TSceneError("no camera frame size lies between " + SizeText(options.MinSize) + " and " +
                          SizeText(options.MaxSize) + " (they are " + known + "): give one size or a wider range");
    }
    if (options.MinDigitHeight > options.MaxDigitHeight)
        throw TSceneError("the smallest digit height " + std::to_string(options.MinDigitHeight) + " exceeds the largest " +
                          std::to_string(options.MaxDigitHeight));
    CheckDigitHeight("the smallest digit height", options.MinDigitHeight, sizes.front());
    CheckDigitHeight("the largest digit height", options.MaxDigitHeight, sizes.front());
    for (int font : options.Fonts)
        if (font < 0 || font >= static_cast<int>(SceneFonts().size()))
            throw TSceneError("font " + std::to_string(font) + " is not one of the " + std::to_string(SceneFonts().size()) +
                              " scene fonts");
}

// ---------------------------------------------------------------------------------
// The renderer.

struct TSceneRenderer::TState {
    TSceneOptions Options;
    FT_Library Library = nullptr;
    std::vector<std::unique_ptr<TFace>> Faces;  // by font index, loaded when first used
    std::unique_ptr<TTrain> Train;              // of the last scene drawn

    ~TState()
    {
        Faces.clear();
        if (Library != nullptr)
            FT_Done_FreeType(Library);
    }

    TFace& Face(int font)
    {
        if (Faces[font] == nullptr)
            Faces[font] = std::make_unique<TFace>(Library, SceneFonts()[font]);
        return *Faces[font];
    }

    // The face the markings of a wagon numbered in `font` are stencilled in.
    int MarkingFont(int font) const
    {
        if (SceneFonts()[font].Cyrillic)
            return font;
        for (std::size_t i = 0; i < SceneFonts().size(); ++i)
            if (SceneFonts()[i].Cyrillic)
                return static_cast<int>(i);
        return font;
    }

    TTrain& TrainFor(const TWagonScene& scene);
    void LayOutMarkings(TTrain& train, TRandom& random, const TWagonBody& body, bool withNumber,
                        std::vector<TMarking>& markings);
    const TWagonBody& Body(TTrain& train, int place);
    TSceneFrame Draw(TTrain& train, int frame);
    void DrawMarkings(const TTrain& train, const std::vector<TMarking>& markings, double viewU, double railRow,
                      cv::Mat& coverage);
};

TSceneRenderer::TSceneRenderer(TSceneOptions options) : state_(std::make_unique<TState>())
{
    CheckSceneOptions(options);
    if (options.Fonts.empty())
        for (std::size_t i = 0; i < SceneFonts().size(); ++i)
            options.Fonts.push_back(static_cast<int>(i));
    state_->Options = std::move(options);
    if (FT_Init_FreeType(&state_->Library) != 0)
        throw TSceneError("cannot start FreeType");
    state_->Faces.resize(SceneFonts().size());
    for (int font : state_->Options.Fonts) {
        state_->Face(font);
        state_->Face(state_->MarkingFont(font));
    }
}

TSceneRenderer::~TSceneRenderer() = default;

TWagonScene TSceneRenderer::Wagon(std::uint64_t seed, std::uint64_t wagon) const
{
    const TSceneOptions& options = state_->Options;
    TRandom random(TRandom::Derive(seed, wagon));
    TWagonScene scene;
    scene.Kind = RandomKind(random);
    // The first digit tells the kind of wagon: 6 gondolas, 2 boxcars, 7 tank cars; 5 and 9
    // are wagons of private owners and special ones.
    const char kindDigit = scene.Kind == TWagonKind::Gondola ? '6' : scene.Kind == TWagonKind::Boxcar ? '2' : '7';
    std::string first7(1, Chance(random, 0.8) ? kindDigit : Chance(random, 0.5) ? '5' : '9');
    for (int i = 1; i < 7; ++i)
        first7 += static_cast<char>('0' + random.Below(10));
    scene.Number = first7 + static_cast<char>('0' + WagonCheckDigit(first7));
    scene.Font = OneOf(random, options.Fonts);
    const std::vector<TFrameSize> sizes = SizeChoices(options);
    scene.Size = OneOf(random, sizes);
    scene.DigitHeight = Between(random, options.MinDigitHeight, std::min(options.MaxDigitHeight, TallestDigits(scene.Size)));
    scene.Colour = options.Colour == TColourChoice::Both ? Chance(random, 0.5) : options.Colour == TColourChoice::Colour;

    const bool lightOnDark = options.Polarity == TPolarityChoice::Both ? Chance(random, 0.6)
                                                                        : options.Polarity == TPolarityChoice::LightOnDark;
    // Mostly a clear stencil; one wagon in five faded to a low contrast.
    const double contrast = Chance(random, 0.2) ? random.Uniform(25, 60) : random.Uniform(60, 190);
    double body, paint;
    if (lightOnDark) {
        body = random.Uniform(25, 110);
        paint = std::min(245.0, body + contrast);
        body = std::max(5.0, std::min(body, paint - 25));
    } else {
        body = random.Uniform(125, 230);
        paint = std::max(12.0, body - contrast);
        body = std::min(250.0, std::max(body, paint + 25));
    }
    const TColour bodyColour = AtLuminance(OneOf(random, lightOnDark ? DarkBodies : LightBodies), body);
    const TColour paintHue = lightOnDark ? (Chance(random, 0.85) ? LightPaints[0] : OneOf(random, LightPaints))
                                         : OneOf(random, DarkPaints);
    scene.BodyColour = ToBytes(bodyColour);
    scene.NumberPaint = ToBytes(AtLuminance(paintHue, paint));
    // The other markings are as old as the paint, or older than a renewed number.
    scene.MarkingPaint = ToBytes(AtLuminance(paintHue, paint + (body - paint) * random.Uniform(0, 0.3)));
    scene.Weathering = (random.Unit() + random.Unit()) / 2;

    TCamera& camera = scene.Camera;
    // The shutter is set for the number: its blur is a fraction of the digits' height.
    const double blur = random.Unit();
    camera.MotionBlur = scene.DigitHeight * (blur < 0.5    ? random.Uniform(0, 0.06)
                                             : blur < 0.85 ? random.Uniform(0.06, 0.18)
                                                           : random.Uniform(0.18, 0.35));
    const double focus = random.Unit();
    camera.Defocus = focus < 0.6 ? random.Uniform(0, 0.8) : focus < 0.9 ? random.Uniform(0.8, 1.5) : random.Uniform(1.5, 2.5);
    camera.Noise = random.Uniform(1, 12);
    camera.Tilt = random.Uniform(-2.5, 2.5);
    camera.Keystone = random.Uniform(-0.04, 0.04);
    camera.LightGradient = random.Uniform(-0.35, 0.35);
    camera.Shadow = Chance(random, 0.3) ? random.Uniform(0.25, 0.6) : 0;
    const bool jpeg = options.Format == TFormatChoice::Both ? Chance(random, 0.5) : options.Format == TFormatChoice::Jpeg;
    camera.JpegQuality = jpeg ? Between(random, 35, 95) : 0;

    scene.Frames = options.FramesPerWagon;
    scene.MovingRight = Chance(random, 0.5);
    scene.Detail = random.Next();
    return scene;
}

TSceneFrame TSceneRenderer::Render(const TWagonScene& scene, int frame)
{
    CheckScene(scene, frame);
    return state_->Draw(state_->TrainFor(scene), frame);
}

namespace {

// What a train's layout depends on: everything but the camera, the paints and grey or colour.
auto LayoutKey(const TWagonScene& scene)
{
    return std::tie(scene.Number, scene.Kind, scene.Font, scene.DigitHeight, scene.Size, scene.BodyColour,
                    scene.Weathering, scene.Frames, scene.MovingRight, scene.Detail);
}

} // namespace

TTrain& TSceneRenderer::TState::TrainFor(const TWagonScene& scene)
{
    if (Train != nullptr && LayoutKey(Train->Scene) == LayoutKey(scene)) {
        Train->Scene = scene;
        return *Train;
    }
    Train.reset();
    auto train = std::make_unique<TTrain>();
    train->Scene = scene;
    TRandom random(scene.Detail);
    train->NumberMm = random.Uniform(150, 200);
    train->Scale = scene.DigitHeight / train->NumberMm;
    const double s = train->Scale;

    // The number's stencil: the face condensed a little more or less, its digits spaced
    // out, no wider than NumberWidthPerHeight digit heights in all.
    TTextStyle& style = train->NumberStyle;
    style.Font = scene.Font;
    style.CapHeight = scene.DigitHeight;
    TFace& face = Face(scene.Font);
    face.SetCapHeight(style.CapHeight);
    const double advance = face.Advance('0');
    const double h = scene.DigitHeight;
    style.Condense = std::min(SceneFonts()[scene.Font].Condense * random.Uniform(0.9, 1.08), 0.78 * h / advance);
    style.Slant = random.Uniform(-0.02, 0.02);
    style.Tracking = std::min(random.Uniform(0.03, 0.3) * h, 0.9 * h - advance * style.Condense);
    {
        cv::Mat scratch(1, 1, CV_32FC1, cv::Scalar(0));
        std::vector<std::vector<cv::Point2f>> ink;
        const std::u32string digits = Ascii(scene.Number);
        DrawText(face, digits, style, 0, 0, scratch, TInkMode::Paint, &ink);
        float left = 1e9f, right = -1e9f;
        for (const auto& letter : ink)
            for (const cv::Point2f& point : letter) {
                left = std::min(left, point.x - 0.5f);
                right = std::max(right, point.x + 0.5f);
            }
        train->InkLeft = left;
        train->InkWidth = right - left;
    }

    // The number's wagon, and where on it the number is.
    TRandom bodyRandom(TRandom::Derive(scene.Detail, 1));
    TWagonBody body = MakeBody(bodyRandom, scene.Kind, ToColour(scene.BodyColour), scene.Weathering);
    const double widthMm = train->InkWidth / s;
    const double Hn = train->NumberMm;
    double inkU = random.Uniform(500, 3200);
    switch (scene.Kind) {
    case TWagonKind::Gondola: {
        // In a panel between posts wide enough, if there is one near the left end.
        for (std::size_t p = 0; p + 1 < body.Posts.size(); ++p) {
            const double free0 = body.Posts[p] + body.PostHalfWidth * 2.2, free1 = body.Posts[p + 1] - body.PostHalfWidth * 2.2;
            if (free1 - free0 >= widthMm && free0 > 300) {
                inkU = free0 + (free1 - free0 - widthMm) * random.Uniform(0.1, 0.9);
                break;
            }
        }
        train->NumberY = body.Top - 175 - random.Uniform(120, 420) - Hn;
        break;
    }
    case TWagonKind::Boxcar:
        inkU = std::min(inkU, body.DoorLeft - widthMm - 300);
        train->NumberY = body.Bottom + (body.Top - body.Bottom) * random.Uniform(0.42, 0.68) - Hn / 2;
        break;
    case TWagonKind::TankCar:
        inkU = body.BarrelInset + body.CapDepth + random.Uniform(150, 1800);
        train->NumberY = body.BarrelCentre + body.BarrelRadius * random.Uniform(-0.12, 0.4) - Hn / 2;
        if (body.Stripe && std::abs(train->NumberY + Hn / 2 - body.StripeY) < Hn + body.StripeHalf)
            train->NumberY = body.StripeY + body.StripeHalf + 0.3 * Hn;
        break;
    }
    train->NumberU = inkU - train->InkLeft / s;
    if (Chance(random, 0.35)) {
        body.Renewed = true;
        const double margin = random.Uniform(0.2, 0.5) * Hn;
        body.RenewedArea = cv::Rect2d(inkU - margin, train->NumberY - margin * 1.4, widthMm + 2 * margin, Hn + margin * 2.6);
        body.RenewedColour = body.Colour * static_cast<float>(random.Uniform(0.88, 1.15));
    }
    TRandom markingRandom(TRandom::Derive(scene.Detail, 2));
    train->Bodies.emplace(0, std::move(body));
    LayOutMarkings(*train, markingRandom, train->Bodies.at(0), true, train->Markings);

    // The path: the number crosses the frame, entering on one side and leaving on the other.
    const double W = scene.Size.Width;
    train->LeadIn = random.Uniform(-0.25 * train->InkWidth, 0.25 * (W + train->InkWidth));
    train->LeadOut = random.Uniform(-0.25 * train->InkWidth, 0.25 * (W + train->InkWidth));
    // The camera is aimed at the side, somewhere between its middle and the number, which
    // stays well inside the frame's height.
    const double H = scene.Size.Height;
    const TWagonBody& numbered = train->Bodies.at(0);
    const double numberMiddle = train->NumberY + Hn / 2;
    const double aim = numberMiddle + random.Uniform(0, 1) * ((numbered.Bottom + numbered.Top) / 2 - numberMiddle) +
                       random.Uniform(-0.3, 0.3) * Hn;
    train->NumberRow = std::clamp(H / 2 - (numberMiddle - aim) * s, std::max(1.5 * h, 0.15 * H), std::min(H - 1.5 * h, 0.85 * H));
    train->SwayAmplitude = random.Uniform(0, 1.5);
    train->SwayPhase = random.Uniform(0, 2 * M_PI);
    train->Exposure = random.Uniform(0.88, 1.12);
    train->ExposureSwing = random.Uniform(0, 0.05);
    train->Vignette = random.Uniform(0, 0.3);
    train->LightAngle = random.Uniform(-0.4, 0.4);
    train->ShadowBand = Chance(random, 0.4);
    train->ShadowPoint = cv::Point2d(random.Uniform(0.15, 0.85) * W, random.Uniform(0.2, 0.8) * H);
    train->ShadowAngle = random.Uniform(-0.5, 0.5) + (Chance(random, 0.5) ? M_PI : 0);
    train->ShadowWidth = random.Uniform(0.04, 0.25) * W;
    train->ShadowSoftness = random.Uniform(0.005, 0.05) * W + 1;
    train->Neighbours = random.Next();
    TRandom backgroundRandom(TRandom::Derive(scene.Detail, 3));
    train->Background = MakeBackground(backgroundRandom, scene.Size, s);
    Train = std::move(train);
    return *Train;
}

// The markings around the number (or, on a neighbour, the same kinds without it): a
// seven-digit line, the load limit, the tare, the year built, boxed maintenance marks, a
// block of the owner's letters; each where it keeps clear of the others and stays on the side.
void TSceneRenderer::TState::LayOutMarkings(TTrain& train, TRandom& random, const TWagonBody& body, bool withNumber,
                                            std::vector<TMarking>& markings)
{
    const double s = train.Scale;
    const double Hn = train.NumberMm;
    const int font = MarkingFont(train.Scene.Font);
    TFace& face = Face(font);
    double top, bottom;
    if (body.Kind == TWagonKind::TankCar) {
        top = body.BarrelCentre + 0.75 * body.BarrelRadius;
        bottom = body.BarrelCentre - 0.8 * body.BarrelRadius;
    } else {
        top = body.Top - 190;
        bottom = body.Bottom + 200;
    }
    const double sideLeft = body.Kind == TWagonKind::TankCar ? body.BarrelInset + body.CapDepth : 160.0;
    const cv::Rect2d allowed(sideLeft, bottom, body.Length - 2 * sideLeft, top - bottom);
    TOccupied occupied;
    const double clearance = 0.25 * Hn;
    if (body.Kind == TWagonKind::Boxcar)
        occupied.Take(cv::Rect2d(body.DoorLeft, body.Bottom, body.DoorRight - body.DoorLeft, body.Top - body.Bottom));
    for (double post : body.Posts)  // markings go on the sheets between the posts
        occupied.Take(cv::Rect2d(post - body.PostHalfWidth, body.Bottom, 2 * body.PostHalfWidth, body.Top - body.Bottom));

    double anchorU = random.Uniform(600, 3000), anchorTop = top - random.Uniform(0.3, 1.5) * Hn;
    double anchorRight = anchorU;
    if (withNumber) {
        anchorU = train.NumberU + train.InkLeft / s;
        anchorRight = anchorU + train.InkWidth / s;
        anchorTop = train.NumberY + Hn;
        occupied.Take(cv::Rect2d(anchorU, train.NumberY - 0.05 * Hn, anchorRight - anchorU, 1.1 * Hn));
        if (body.Renewed)
            occupied.Take(body.RenewedArea);
    }
    TTextStyle lineStyle;
    lineStyle.Font = font;
    lineStyle.Condense = SceneFonts()[font].Condense * random.Uniform(0.92, 1.05);
    const double lineMm = Hn * random.Uniform(0.34, 0.55);
    lineStyle.Tracking = random.Uniform(0.02, 0.15) * lineMm * s;

    // Returns whether the text found room at (u, baseline).
    const auto placeText = [&](const std::u32string& text, const TTextStyle& style, double capMm, double u, double baseline) {
        TTextStyle scaled = style;
        scaled.CapHeight = capMm * s;
        const double width = TextWidth(face, text, scaled) / s;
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
    double belowBaseline = (withNumber ? train.NumberY : anchorTop - Hn) - gap - lineMm;
    double besideBaseline = anchorTop - lineMm;
    const double besideU = anchorRight + Hn * random.Uniform(0.5, 1.2);
    const double belowU = anchorU + Hn * random.Uniform(-0.1, 0.3);
    for (const std::u32string& line : lines) {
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
        const double width = std::max(TextWidth(face, first, boxStyle), TextWidth(face, second, boxStyle)) / s + boxMm * 1.4;
        const double height = boxMm * 4.2;
        const double boxTop = anchorTop - random.Uniform(0, 2.5) * Hn;
        const cv::Rect2d area(boxU, boxTop - height, width, height);
        boxU += width + Hn * random.Uniform(0.3, 1.5);
        if (!occupied.Fits(area, allowed, clearance))
            continue;
        occupied.Take(area);
        TMarking frame;
        frame.Kind = TMarking::TKind::Frame;
        frame.Style = lineStyle;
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
        const double width = TextWidth(face, text, blockStyle) / s + height * 0.7;
        const double u = Chance(random, 0.5) ? anchorRight + Hn * random.Uniform(2, 9)
                                             : body.Length * random.Uniform(0.35, 0.75);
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
        placeText(load, lineStyle, capMm, body.Length / 2 - width / 2, body.BarrelCentre - capMm / 2);
    }
}

const TWagonBody& TSceneRenderer::TState::Body(TTrain& train, int place)
{
    const auto found = train.Bodies.find(place);
    if (found != train.Bodies.end())
        return found->second;
    // Built outward from the number's wagon, each next to the one before.
    const int towards = place > 0 ? place - 1 : place + 1;
    const TWagonBody& inner = Body(train, towards);
    TRandom random(TRandom::Derive(train.Neighbours, static_cast<std::uint64_t>(place + 1000)));
    const TWagonKind kind = RandomKind(random);
    const bool dark = Chance(random, 0.65);
    const TColour colour = AtLuminance(OneOf(random, dark ? DarkBodies : LightBodies),
                                       dark ? random.Uniform(25, 110) : random.Uniform(120, 220));
    const double gap = random.Uniform(900, 1500);
    TWagonBody body = MakeBody(random, kind, colour, random.Unit());
    body.Start = place > 0 ? inner.End() + gap : inner.Start - gap - body.Length;
    std::vector<TMarking>& markings = train.NeighbourMarkings[place];
    LayOutMarkings(train, random, body, false, markings);
    return train.Bodies.emplace(place, std::move(body)).first->second;
}

void TSceneRenderer::TState::DrawMarkings(const TTrain& train, const std::vector<TMarking>& markings, double viewU,
                                          double railRow, cv::Mat& coverage)  // viewU in the wagon's own u
{
    const double s = train.Scale;
    const auto column = [&](double u) { return (u - viewU) * s; };
    const auto row = [&](double y) { return railRow - y * s; };
    for (const TMarking& marking : markings) {
        TTextStyle style = marking.Style;
        style.CapHeight = marking.Style.CapHeight * s;
        TFace& face = Face(style.Font);
        switch (marking.Kind) {
        case TMarking::TKind::Text:
            DrawText(face, marking.Text, style, column(marking.U), row(marking.Y), coverage, TInkMode::Paint);
            break;
        case TMarking::TKind::Frame: {
            const double x0 = column(marking.U), x1 = column(marking.U + marking.Width);
            const double y0 = row(marking.Y + marking.Height), y1 = row(marking.Y);
            const double line = std::max(0.7, marking.Line * s);
            FillRect(coverage, x0, y0, x1, y0 + line);
            FillRect(coverage, x0, y1 - line, x1, y1);
            FillRect(coverage, x0, y0, x0 + line, y1);
            FillRect(coverage, x1 - line, y0, x1, y1);
            const double pad = 0.7 * marking.Style.CapHeight;
            DrawText(face, marking.Text, style, column(marking.U + pad), row(marking.Y + marking.Height - pad * 2.4),
                     coverage, TInkMode::Paint);
            DrawText(face, marking.Second, style, column(marking.U + pad), row(marking.Y + pad * 1.3), coverage,
                     TInkMode::Paint);
            break;
        }
        case TMarking::TKind::Block: {
            FillRect(coverage, column(marking.U), row(marking.Y + marking.Height), column(marking.U + marking.Width),
                     row(marking.Y));
            DrawText(face, marking.Text, style, column(marking.U + marking.Height * 0.35),
                     row(marking.Y + marking.Height * 0.25), coverage, TInkMode::Erase);
            break;
        }
        }
    }
}

namespace {

// How the camera sees the canvas: turned and tilted about the frame's centre. The canvas
// is the frame with a margin wide enough for the turned frame's corners and the motion blur.
struct TLens {
    int Margin = 0;
    cv::Size Canvas;
    cv::Matx33d CanvasToFrame;
};

TLens MakeLens(const TWagonScene& scene)
{
    const TCamera& camera = scene.Camera;
    const double W = scene.Size.Width, H = scene.Size.Height;
    const double angle = camera.Tilt * M_PI / 180;
    const cv::Matx33d toCentre(1, 0, -W / 2, 0, 1, -H / 2, 0, 0, 1);
    const cv::Matx33d turn(Cosine(angle), -Sine(angle), 0, Sine(angle), Cosine(angle), 0, 0, 0, 1);
    const cv::Matx33d keystone(1, 0, 0, 0, 1, 0, -camera.Keystone / W, 0, 1);
    const cv::Matx33d fromCentre(1, 0, W / 2, 0, 1, H / 2, 0, 0, 1);
    const cv::Matx33d lens = fromCentre * keystone * turn * toCentre;
    const cv::Matx33d inverse = lens.inv();
    double overshoot = 0;
    for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(W, 0), cv::Point2d(0, H), cv::Point2d(W, H)}) {
        const cv::Vec3d p = inverse * cv::Vec3d(corner.x, corner.y, 1);
        overshoot = std::max({overshoot, -p[0] / p[2], p[0] / p[2] - W, -p[1] / p[2], p[1] / p[2] - H});
    }
    TLens result;
    result.Margin = static_cast<int>(std::ceil(overshoot + camera.MotionBlur)) + 4;
    result.Canvas = cv::Size(scene.Size.Width + 2 * result.Margin, scene.Size.Height + 2 * result.Margin);
    result.CanvasToFrame = lens * cv::Matx33d(1, 0, -result.Margin, 0, 1, -result.Margin, 0, 0, 1);
    return result;
}

// The light, fixed in the frame: exposure, a gradient, vignetting, and a cast shadow on
// the train.
class TLight {
public:
    TLight(const TTrain& train, int frame)
        : train_(train), width_(train.Scene.Size.Width), height_(train.Scene.Size.Height),
          direction_(Cosine(train.LightAngle), Sine(train.LightAngle)),
          shadowNormal_(Cosine(train.ShadowAngle), Sine(train.ShadowAngle))
    {
        TRandom random(TRandom::Derive(train.Scene.Detail, 1000 + static_cast<std::uint64_t>(frame)));
        exposure_ = train.Exposure * (1 + train.ExposureSwing * random.Uniform(-1, 1));
    }

    // The light at frame pixel (x, y), before any shadow.
    float At(double x, double y) const
    {
        const double dx = (x - width_ / 2) / (width_ / 2), dy = (y - height_ / 2) / (height_ / 2);
        const double across = dx * direction_.x + dy * direction_.y * height_ / width_;
        return static_cast<float>(exposure_ * (1 + train_.Scene.Camera.LightGradient * across) *
                                  (1 - train_.Vignette * (dx * dx + dy * dy) / 2));
    }

    // 0 in the open .. 1 in the shadow's core.
    double Shadow(double x, double y) const
    {
        if (train_.Scene.Camera.Shadow <= 0)
            return 0;
        const double d = (x - train_.ShadowPoint.x) * shadowNormal_.x + (y - train_.ShadowPoint.y) * shadowNormal_.y;
        const double inside = train_.ShadowBand ? train_.ShadowWidth / 2 - std::abs(d) : d;
        return Smooth(-train_.ShadowSoftness, train_.ShadowSoftness, inside);
    }

    float OnTrain(double x, double y) const
    {
        return At(x, y) * static_cast<float>(1 - train_.Scene.Camera.Shadow * Shadow(x, y));
    }

private:
    const TTrain& train_;
    double width_, height_;
    cv::Point2d direction_, shadowNormal_;
    double exposure_ = 1;
};

// What each canvas column crosses: a wagon, or the gap between two where the couplers are.
struct TColumn {
    const TWagonBody* Body = nullptr;  // null in a gap
    double U = 0;                      // the wagon's own u
    const TWagonBody* Next = nullptr;  // in a gap: the wagon after it
    double GapFrom = 0, GapTo = 0;     // in a gap: its ends, train u
};

// The automatic couplers in a gap: the shanks and the knuckles locked together.
bool ShadeCouplers(const TColumn& column, double u, double y, TSurface& surface)
{
    const double knuckle = (column.GapFrom + column.GapTo) / 2;
    const bool shank = y > 985 && y < 1135;
    const bool head = std::abs(u - knuckle) < 170 && y > 910 && y < 1210;
    if (!shank && !head)
        return false;
    surface.Base = column.Next->UnderColour;
    surface.Relief = y > 1100 ? 1.3f : head && std::abs(u - knuckle) < 12 ? 0.4f : 0.9f;
    surface.Rust = 0.3f;
    return true;
}

// The paint of a point of the train: the surface, the markings' worn paint on the side,
// rust flaking over both, dirt over all.
TColour Paint(const TSurface& surface, const TColumn& column, double u, double y, float numberCover,
              float markingCover, const TColour& numberPaint, const TColour& markingPaint)
{
    TColour colour = surface.Base * surface.Relief;
    if (surface.Side && (numberCover > 0 || markingCover > 0)) {
        const TWagonBody& body = *column.Body;
        // Worn paint: flecks where it has come off, more on older wagons.
        const double wear = 0.5 + 0.3 * HashNoise(body.WearSeed, column.U / 9, y / 9) +
                            0.2 * HashNoise(body.WearSeed + 1, column.U / 3, y / 3);
        const float keep = static_cast<float>(1 - std::clamp((wear - 0.75 + 0.45 * body.Weathering) * 2.5, 0.0, 0.9));
        if (markingCover > 0)
            colour = Mix(colour, markingPaint * surface.Relief, markingCover * keep);
        if (numberCover > 0)
            colour = Mix(colour, numberPaint * surface.Relief, numberCover * (body.Renewed ? std::max(keep, 0.85f) : keep));
    }
    if (surface.Rust > 0) {
        // Rust is grainy and flakes: its shade and its cover vary from pixel to pixel. The
        // number, kept up better than the rest, rusts less.
        const float grain = surface.Tone * 0.6f + HashNoise(8, u / 7, y / 7) * 0.4f;
        const TColour rust = Mix(RustDark, RustBright, 0.5f + 0.5f * grain);
        const float cover = surface.Rust * (0.9f + 0.6f * grain) * (1 - 0.6f * numberCover);
        colour = Mix(colour, rust * surface.Relief, std::clamp(cover, 0.0f, 1.0f));
    }
    if (surface.Grime > 0)
        colour = Mix(colour, Dirt * surface.Relief, surface.Grime);
    return colour;
}

// The digits' ink carried through the lens into the frame: their boxes, how much of
// the number the frame shows, whether a shadow's edge crosses it.
TFrameTruth MakeTruth(int frame, const std::vector<std::vector<cv::Point2f>>& digitInk, const TLens& lens,
                      const TLight& light, const TWagonScene& scene)
{
    TFrameTruth truth;
    truth.Frame = frame;
    const cv::Rect frameRect(0, 0, scene.Size.Width, scene.Size.Height);
    for (std::size_t d = 0; d < truth.DigitBoxes.size(); ++d) {
        std::vector<cv::Point2f> points;
        if (!digitInk[d].empty())
            cv::perspectiveTransform(digitInk[d], points, cv::Mat(lens.CanvasToFrame));
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const cv::Point2f& p : points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        const int left = static_cast<int>(std::floor(x0)), top = static_cast<int>(std::floor(y0));
        const cv::Rect box(left, top, static_cast<int>(std::floor(x1)) + 1 - left, static_cast<int>(std::floor(y1)) + 1 - top);
        truth.DigitBoxes[d] = box;
        truth.NumberBox = d == 0 ? box : (truth.NumberBox | box);
        if ((box & frameRect) == box)
            ++truth.DigitsInFrame;
    }
    const cv::Rect& all = truth.NumberBox;
    const cv::Rect shown = all & frameRect;
    truth.Visibility = shown == all ? TVisibility::Whole : shown.area() > 0 ? TVisibility::Partial : TVisibility::None;
    double least = 1, most = 0;
    for (const cv::Point corner : {all.tl(), all.br(), cv::Point(all.x, all.y + all.height), cv::Point(all.x + all.width, all.y)}) {
        least = std::min(least, light.Shadow(corner.x, corner.y));
        most = std::max(most, light.Shadow(corner.x, corner.y));
    }
    truth.ShadowAcrossNumber = most - least > 0.5;
    return truth;
}

// The sensor: the lens's turn and tilt, defocus, and noise that grows with the light.
cv::Mat Expose(const cv::Mat& canvas, const TLens& lens, const TWagonScene& scene, int frame)
{
    const TCamera& camera = scene.Camera;
    cv::Mat image;
    cv::warpPerspective(canvas, image, cv::Mat(lens.CanvasToFrame), cv::Size(scene.Size.Width, scene.Size.Height),
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (camera.Defocus > 0.05)
        cv::GaussianBlur(image, image, cv::Size(0, 0), camera.Defocus);
    if (camera.Noise > 0) {
        TRandom random(TRandom::Derive(scene.Detail, 2000 + static_cast<std::uint64_t>(frame)));
        const int values = image.cols * image.channels();
        for (int y = 0; y < image.rows; ++y) {
            std::uint8_t* row = image.ptr<std::uint8_t>(y);
            for (int i = 0; i < values; ++i) {
                const double level = row[i];
                row[i] = ToLevel(level + camera.Noise * std::sqrt(0.25 + 0.75 * level / 128) * QuickNormal(random));
            }
        }
    }
    return image;
}

} // namespace

TSceneFrame TSceneRenderer::TState::Draw(TTrain& train, int frame)
{
    const TWagonScene& scene = train.Scene;
    const double s = train.Scale;
    const int W = scene.Size.Width;
    const TLens lens = MakeLens(scene);
    const int margin = lens.Margin, CW = lens.Canvas.width, CH = lens.Canvas.height;

    // Where the train is: the number's left ink crosses the frame at an even pace, from
    // beyond one edge to beyond the other; the wagon sways a little on its springs.
    const double travel = W + train.InkWidth + train.LeadIn + train.LeadOut;
    const double t = scene.Frames == 1 ? 0.5 : static_cast<double>(frame) / (scene.Frames - 1);
    double inkX = scene.MovingRight ? -train.InkWidth - train.LeadIn + t * travel : W + train.LeadIn - t * travel;
    if (scene.Frames == 1)
        inkX = (W - train.InkWidth) / 2;
    const double viewU = train.NumberU + train.InkLeft / s - (inkX + margin) / s;  // train u at canvas column 0
    const double sway = train.SwayAmplitude * Sine(train.SwayPhase + frame * 0.9);
    const double railRow = margin + train.NumberRow + sway + (train.NumberY + train.NumberMm / 2) * s;

    // The wagons in view, and the paint of the number and the markings on the canvas.
    const double viewEnd = viewU + CW / s;
    int first = 0, last = 0;
    while (Body(train, first).Start > viewU)
        --first;
    while (Body(train, last).End() < viewEnd)
        ++last;
    cv::Mat numberInk(CH, CW, CV_32FC1, cv::Scalar(0));
    cv::Mat markingInk(CH, CW, CV_32FC1, cv::Scalar(0));
    std::vector<std::vector<cv::Point2f>> digitInk;
    DrawText(Face(scene.Font), Ascii(scene.Number), train.NumberStyle, (train.NumberU - viewU) * s,
             railRow - train.NumberY * s, numberInk, TInkMode::Paint, &digitInk);
    for (int place = first; place <= last; ++place)
        DrawMarkings(train, place == 0 ? train.Markings : train.NeighbourMarkings[place], viewU - Body(train, place).Start,
                     railRow, markingInk);

    std::vector<TColumn> columns(static_cast<std::size_t>(CW));
    for (int x = 0, place = first; x < CW; ++x) {
        const double u = viewU + (x + 0.5) / s;
        while (place < last && u >= Body(train, place + 1).Start)
            ++place;
        TColumn& column = columns[x];
        const TWagonBody& body = Body(train, place);
        if (u <= body.End() || place == last) {
            column.Body = &body;
            column.U = u - body.Start;
        } else {
            column.Next = &Body(train, place + 1);
            column.GapFrom = body.End();
            column.GapTo = column.Next->Start;
        }
    }

    // The train's layer: its colour under the light, premultiplied by its cover.
    const TLight light(train, frame);
    const TColour numberPaint = ToColour(scene.NumberPaint), markingPaint = ToColour(scene.MarkingPaint);
    cv::Mat trainLayer(CH, CW, CV_32FC4, cv::Scalar(0, 0, 0, 0));
    for (int y = 0; y < CH; ++y) {
        const double height = (railRow - (y + 0.5)) / s;  // mm above the rail
        cv::Vec4f* out = trainLayer.ptr<cv::Vec4f>(y);
        const float* numberRow = numberInk.ptr<float>(y);
        const float* markingRow = markingInk.ptr<float>(y);
        for (int x = 0; x < CW; ++x) {
            const TColumn& column = columns[x];
            const double u = viewU + (x + 0.5) / s;
            TSurface surface;
            const bool hit = column.Body != nullptr ? ShadeWagon(*column.Body, column.U, height, surface)
                                                    : ShadeCouplers(column, u, height, surface);
            if (!hit)
                continue;
            const TColour colour =
                Paint(surface, column, u, height, numberRow[x], markingRow[x], numberPaint, markingPaint) *
                light.OnTrain(x - margin, y - margin);
            out[x] = cv::Vec4f(colour[0], colour[1], colour[2], 1.0f);
        }
    }

    // The train moves while the shutter is open, the background does not; the
    // background is drawn only where the train leaves some of it in view.
    BlurRows(trainLayer, scene.Camera.MotionBlur);
    cv::Mat canvas(CH, CW, scene.Colour ? CV_8UC3 : CV_8UC1);
    for (int y = 0; y < CH; ++y) {
        const double height = (railRow - (y + 0.5)) / s;
        const cv::Vec4f* front = trainLayer.ptr<cv::Vec4f>(y);
        std::uint8_t* out = canvas.ptr<std::uint8_t>(y);
        for (int x = 0; x < CW; ++x) {
            const float behind = 1 - front[x][3];
            TColour pixel(front[x][0], front[x][1], front[x][2]);
            if (behind > 1e-4f)
                pixel += BackgroundAt(train.Background, x - margin, y - margin, height, s) *
                         (behind * light.At(x - margin, y - margin));
            if (scene.Colour) {
                out[3 * x] = ToLevel(pixel[0]);
                out[3 * x + 1] = ToLevel(pixel[1]);
                out[3 * x + 2] = ToLevel(pixel[2]);
            } else {
                out[x] = ToLevel(Luminance(pixel));
            }
        }
    }

    TSceneFrame result;
    result.Image = Expose(canvas, lens, scene, frame);
    result.Truth = MakeTruth(frame, digitInk, lens, light, scene);
    return result;
}
