#pragma once

// The wagon number a strip shows, told from the ten template distances at every window
// position at once: the eight positions and digits that fit the strip best, spaced as a
// number's digits are, whose check digit holds. Where the peak picking takes each digit
// on its own, and may take the right-hand stroke of a 0 for a 1 one position too far,
// the decoder weighs every way of placing the eight digits.

#include <array>
#include <cstdint>
#include <string>

#include "engine/LineScanner.h"
#include "engine/WagonNumber.h"

constexpr int DecodedDigits = WagonNumberDigits;

// How far apart, in window positions, a number's digits lie in a strip.
struct TDigitSpacing {
    std::int32_t MinGap = 5;  // from one digit to the next, at least
    std::int32_t MaxGap = 11;  // at most
    double Pitch = 7.5;       // on average
    // What a gap off the pitch by one position costs, in units of a digit's typical
    // misfit: small, so that the distances decide and the spacing only settles a doubt.
    double GapWeight = 0.05;
};

struct TDecodedReading {
    std::string Text;                                   // eight digits; empty when none
    std::array<std::int32_t, DecodedDigits> Positions{};  // the window position of each digit
    double Cost = 0;  // the misfit of its digits and spacing; lower fits better
};

struct TDecoding {
    TDecodedReading Best;       // the fittest reading whose check digit holds
    TDecodedReading RunnerUp;   // the fittest of another text whose check digit holds
    TDecodedReading Unchecked;  // the fittest reading, its check digit holding or not
    // Per cent by which the runner-up fits worse than Best (MaxDecodingMargin when there
    // is no runner-up): how clearly the strip shows Best.
    double Margin = 0;

    // Whether the strip shows Best without the check digit's help.
    bool Clear() const { return !Best.Text.empty() && Best.Text == Unchecked.Text; }
};

constexpr double MaxDecodingMargin = 1000;

// The decoding of a strip's scan; no reading (empty texts) when the strip has too few
// positions for eight digits so spaced.
TDecoding DecodeNumber(const TDistanceTable& distances, const TDigitSpacing& spacing = {});
