#pragma once

// The check digit of an eight-digit wagon number: weights 2,1,2,1,2,1,2 on the first
// seven digits, the digits of each product added, check = (10 - sum mod 10) mod 10.

#include <string_view>

#include <railnum/Export.h>

namespace railnum {

enum class CheckDigit {
    NotEightDigits,  // only an eight-digit text has one
    Holds,
    Fails,           // most likely a misread
};

RAILNUM_EXPORT CheckDigit CheckDigitOf(std::string_view text);

} // namespace railnum
