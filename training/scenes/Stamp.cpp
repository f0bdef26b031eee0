/*
 * Makes up a date and time line and burns it into a corner of a picture. The stamp is laid out in
 * the coordinates of the whole photo, then shifted by the picture's place in it, so a crop gets
 * just the part that falls inside. Two masks carry the result to the pixels: one for the letters,
 * one for the dark backing under them.
 */
#include "Stamp.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "SceneMath.h"
#include "SceneRandom.h"
#include "scenes/SceneFonts.h"

namespace {

std::string TwoDigits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// The face cameras' plain lettering is nearest to.
constexpr const char* StampFont = "dejavu-condensed";

} // namespace

std::string RandomStamp(TRandom& random)
{
    const std::string year = std::to_string(Between(random, 2015, 2030));
    // Stopping at day 28 keeps the date valid in February too.
    const std::string month = TwoDigits(Between(random, 1, 12)), day = TwoDigits(Between(random, 1, 28));
    const std::string time = TwoDigits(Between(random, 0, 23)) + ":" + TwoDigits(Between(random, 0, 59));
    const std::string seconds = ":" + TwoDigits(Between(random, 0, 59));
    switch (random.Below(3)) {
    case 0:
        return year + "-" + month + "-" + day + " " + time + seconds;
    case 1:
        return day + "." + month + "." + year + " " + time;
    default:
        return year + "/" + month + "/" + day + " " + time + seconds;
    }
}

void BurnStamp(cv::Mat& picture, const cv::Rect& inPhoto, TFrameSize size, TSceneFaces& faces, const std::string& text,
               std::uint64_t seed)
{
    TRandom random(seed);
    TDigitFace& face = faces.Face(SceneFontIndex(StampFont));
    TTextStyle style;
    style.Font = SceneFontIndex(StampFont);
    // A photo 1000 high gives 25 to 45 pixels; one 300 high would give 7.5 to 13.5, so the low end
    // is raised to 9.
    style.CapHeight = std::clamp(size.Height * random.Uniform(0.025, 0.045), 9.0, 60.0);
    style.Tracking = 0.08 * style.CapHeight;
    const std::u32string letters = Ascii(text);
    const double margin = 0.6 * style.CapHeight;
    // The cap affects placement only: with width 100 and margin 6, a longer text counts as 88, so
    // right alignment starts it at 6, not off the left edge.
    const double width = std::min(TextWidth(face, letters, style), size.Width - 2 * margin);
    const bool right = Chance(random, 0.5), bottom = Chance(random, 0.5);
    // In the picture's pixels.
    const double penX = (right ? size.Width - margin - width : margin) - inPhoto.x;
    const double baseline = (bottom ? size.Height - margin - 0.15 * style.CapHeight : margin + style.CapHeight) - inPhoto.y;

    cv::Mat cover(picture.rows, picture.cols, CV_32FC1, cv::Scalar(0));
    DrawText(face, letters, style, penX, baseline, cover, TInkMode::Paint);
    // Behind the letters: an outline a pixel or two wide, or a band across the corner.
    cv::Mat behind;
    if (Chance(random, 0.6)) {
        const int reach = style.CapHeight > 20 ? 2 : 1;
        cv::dilate(cover, behind, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));
    } else {
        behind = cv::Mat(picture.rows, picture.cols, CV_32FC1, cv::Scalar(0));
        const cv::Rect band(cv::Point(static_cast<int>(penX - margin / 2), static_cast<int>(baseline - 1.4 * style.CapHeight)),
                            cv::Point(static_cast<int>(penX + width + margin / 2), static_cast<int>(baseline + 0.5 * style.CapHeight)));
        // Cutting the band to the picture is needed because OpenCV rejects a region that reaches
        // outside the matrix.
        behind(band & cv::Rect(0, 0, picture.cols, picture.rows)).setTo(random.Uniform(0.5, 0.8));
    }
    const TColour light = Chance(random, 0.7) ? TColour(235, 238, 240) : TColour(40, 175, 250);  // white, or amber
    const TColour dark(20, 20, 20);
    for (int y = 0; y < picture.rows; ++y) {
        const float* coverRow = cover.ptr<float>(y);
        const float* behindRow = behind.ptr<float>(y);
        std::uint8_t* out = picture.ptr<std::uint8_t>(y);
        for (int x = 0; x < picture.cols; ++x) {
            if (coverRow[x] <= 0 && behindRow[x] <= 0)
                continue;
            const auto burn = [&](std::uint8_t& level, float darkLevel, float lightLevel) {
                // Backing first, then letters over it: level 100 with dark 20 at 0.5 becomes 60,
                // and light 235 at cover 0.5 lifts that to 147.5.
                const float under = level + (darkLevel - level) * behindRow[x];
                level = ToLevel(under + (lightLevel - under) * coverRow[x]);
            };
            // Any other channel count is handled as one grey byte per pixel.
            if (picture.channels() == 3) {
                for (int c = 0; c < 3; ++c)
                    burn(out[3 * x + c], dark[c], light[c]);
            } else {
                burn(out[x], static_cast<float>(Luminance(dark)), static_cast<float>(Luminance(light)));
            }
        }
    }
}
