/*
 * Translates the engine's verdict on a text's check digit into the public enum, which keeps engine
 * types out of the public header.
 */
#include <railnum/CheckDigit.h>

#include "engine/WagonNumber.h"

namespace railnum {

CheckDigit CheckDigitOf(std::string_view text)
{
    switch (::CheckDigitOf(text)) {
    case TCheckDigit::Holds: return CheckDigit::Holds;
    case TCheckDigit::Fails: return CheckDigit::Fails;
    case TCheckDigit::NotEightDigits: break;
    }
    return CheckDigit::NotEightDigits;
}

} // namespace railnum
