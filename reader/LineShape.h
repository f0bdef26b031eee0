#pragma once

// What a line of digits looks like, in digit heights: what the search on the levels
// and the measurement in the frame's pixels both go by.

// Marks of one line stand no further apart.
constexpr double MaxMarkGap = 0.6;
// The shortest line worth reading.
constexpr double MinLineWidth = 1.5;
// A digit position holds a mark when ink spans this share of the digit height there.
constexpr double FullMarkExtent = 0.75;
// The height of a line's digits: this share of its full digit positions are no
// taller, the rest being round digits that overshoot.
constexpr double FlatDigitShare = 0.25;
