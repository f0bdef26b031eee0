/*
 * Moves a measured line between pixel grids, scaling each axis by its own factor; only positions
 * take the offset.
 */
#include "LineMapping.h"

#include <cmath>

TNumberLine MapLine(const TNumberLine& line, double scaleX, double scaleY, double offsetX, double offsetY)
{
    TNumberLine mapped = line;
    // A bare cast would round negative corners toward zero and cut the box.
    mapped.Box = cv::Rect(cv::Point(static_cast<int>(std::floor(line.Box.x * scaleX + offsetX)),
                                    static_cast<int>(std::floor(line.Box.y * scaleY + offsetY))),
                          cv::Point(static_cast<int>(std::ceil(line.Box.br().x * scaleX + offsetX)),
                                    static_cast<int>(std::ceil(line.Box.br().y * scaleY + offsetY))));
    mapped.Left = line.Left * scaleX + offsetX;
    mapped.Top = line.Top * scaleY + offsetY;
    mapped.DigitHeight = line.DigitHeight * scaleY;
    mapped.Pitch = line.Pitch * scaleX;
    mapped.DigitWidth = line.DigitWidth * scaleX;
    // Slant is x per y, tilt y per x: scales 2 and 1 turn 0.1 into 0.2 and 0.05.
    mapped.Slant = line.Slant * scaleX / scaleY;
    mapped.Tilt = line.Tilt * scaleY / scaleX;
    return mapped;
}
