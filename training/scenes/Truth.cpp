/*
 * Measures a number's ink once it has been carried into a picture. Each digit's points become a
 * pixel box, the boxes join into the number's box, and these are held against the frame for
 * visibility and against the light for a shadow's edge.
 */
#include "Truth.h"

#include <algorithm>
#include <cmath>

#include "engine/WagonNumber.h"

cv::Rect PixelBox(const std::vector<cv::Point2f>& points)
{
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const cv::Point2f& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // Floor rather than a bare cast keeps points left of or above the picture in their own pixel:
    // x from -0.5 to 2.5 gives left -1 and width 2 + 1 + 1 = 4.
    const int left = static_cast<int>(std::floor(x0)), top = static_cast<int>(std::floor(y0));
    return cv::Rect(left, top, static_cast<int>(std::floor(x1)) + 1 - left, static_cast<int>(std::floor(y1)) + 1 - top);
}

TFrameTruth MakeTruth(int frame, const std::vector<std::vector<cv::Point2f>>& pictureInk, const cv::Rect& inPhoto,
                      const TLight& light)
{
    TFrameTruth truth;
    truth.Frame = frame;
    truth.InPhoto = inPhoto;
    if (static_cast<int>(pictureInk.size()) != WagonNumberDigits)
        return truth;
    const cv::Rect frameRect(0, 0, inPhoto.width, inPhoto.height);
    for (std::size_t d = 0; d < truth.DigitBoxes.size(); ++d) {
        const cv::Rect box = PixelBox(pictureInk[d]);
        truth.DigitBoxes[d] = box;
        truth.NumberBox = d == 0 ? box : (truth.NumberBox | box);
        if ((box & frameRect) == box)
            ++truth.DigitsInFrame;
    }
    const cv::Rect& all = truth.NumberBox;
    const cv::Rect shown = all & frameRect;
    truth.Visibility = shown == all ? TVisibility::Whole : shown.area() > 0 ? TVisibility::Partial : TVisibility::None;
    double least = 1, most = 0;
    for (cv::Point corner : {all.tl(), all.br(), cv::Point(all.x, all.y + all.height), cv::Point(all.x + all.width, all.y)}) {
        // The light is fixed in the outer frame, so each corner moves there before it is asked for
        // its shadow.
        corner += inPhoto.tl();
        least = std::min(least, light.Shadow(corner.x, corner.y));
        most = std::max(most, light.Shadow(corner.x, corner.y));
    }
    truth.ShadowAcrossNumber = most - least > 0.5;
    return truth;
}
