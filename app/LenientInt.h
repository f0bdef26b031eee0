#pragma once

// Reading a number typed into a field: every text gives a number, as the platform's
// lenient integer reader does, and no text is refused.

#include <cstdint>
#include <string_view>

// Leading spaces are skipped; then an optional sign and decimal digits, or "$" and
// hexadecimal digits. A text that is such a number as a whole gives its value; any
// other gives the value of the digits read before the first character that does not
// fit, without the sign, and 0 when no digit was read. Values beyond 32 bits saturate.
std::int32_t ReadLenientInt(std::string_view text);
