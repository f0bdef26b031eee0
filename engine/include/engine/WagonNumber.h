#pragma once

// The check digit of an eight-digit railway wagon number.

#include <string_view>

// One or more of the digits 0..9: a number as labels and expected numbers give it.
bool IsDecimalDigits(std::string_view text);

// The digits of a wagon number, the check digit last.
constexpr int WagonNumberDigits = 8;

// The check digit of the first seven digits: weights 2,1,2,1,2,1,2, the digits of each
// product added up, then (10 - sum mod 10) mod 10. -1 unless given seven digits.
int WagonCheckDigit(std::string_view firstSeven);

// What the digit at index 0..6 of a number adds to the sum its check digit completes
// to a multiple of ten: the digits of digit x weight (2 at even indices, else 1).
int CheckSumTerm(int index, int digit);

// Whether the text is eight digits whose last is the check digit of the others.
bool HasValidCheckDigit(std::string_view number);

// The check digit of a read text: only eight digits have one, which holds or fails.
enum class TCheckDigit { NotEightDigits, Holds, Fails };
TCheckDigit CheckDigitOf(std::string_view text);

// A wagon's number: eight digits whose check digit holds, the first telling the kind of
// wagon, 2 (boxcars) to 9. No wagon's number begins with 0 or 1, though 00000000 and
// its like pass the check digit.
bool IsWagonNumber(std::string_view text);
