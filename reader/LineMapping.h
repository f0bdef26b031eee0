#pragma once

// A line measured in one picture's pixels moved to another's: a level of the search
// or a scaled cut of the frame, to the frame and back.

#include "reader/NumberLocator.h"

// The line with every point (x, y) moved to (x * scaleX + offsetX, y * scaleY + offsetY);
// its box grown to whole pixels.
TNumberLine MapLine(const TNumberLine& line, double scaleX, double scaleY, double offsetX = 0, double offsetY = 0);
