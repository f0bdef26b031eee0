#pragma once

// The check digit of an eight-digit railway wagon number.

#include <string_view>

// The check digit of the first seven digits: weights 2,1,2,1,2,1,2, the digits of each
// product added up, then (10 - sum mod 10) mod 10. -1 unless given seven digits.
int WagonCheckDigit(std::string_view firstSeven);

// Whether the text is eight digits whose last is the check digit of the others.
bool HasValidCheckDigit(std::string_view number);
