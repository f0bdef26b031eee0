/*
 * Checks text as an eight-digit wagon number, from plain digit tests up to IsWagonNumber, which
 * also wants a first digit of 2 or more.
 */
#include "engine/WagonNumber.h"

bool IsDecimalDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int CheckSumTerm(int index, int digit)
{
    const int product = digit * (index % 2 == 0 ? 2 : 1);
    // Adds the product's two digits: 7 at index 0 doubles to 14 and gives 1 + 4 = 5.
    return product / 10 + product % 10;
}

int WagonCheckDigit(std::string_view firstSeven)
{
    if (firstSeven.size() != WagonNumberDigits - 1 || !IsDecimalDigits(firstSeven))
        return -1;
    int sum = 0;
    for (int i = 0; i < WagonNumberDigits - 1; ++i)
        sum += CheckSumTerm(i, firstSeven[static_cast<std::size_t>(i)] - '0');
    // The outer remainder turns 10 into 0: a sum of 40 gives 0, a sum of 37 gives 3.
    return (10 - sum % 10) % 10;
}

bool HasValidCheckDigit(std::string_view number)
{
    constexpr std::size_t Last = WagonNumberDigits - 1;
    return number.size() == WagonNumberDigits && IsDecimalDigits(number) &&
           WagonCheckDigit(number.substr(0, Last)) == number[Last] - '0';
}

TCheckDigit CheckDigitOf(std::string_view text)
{
    if (text.size() != WagonNumberDigits || !IsDecimalDigits(text))
        return TCheckDigit::NotEightDigits;
    return HasValidCheckDigit(text) ? TCheckDigit::Holds : TCheckDigit::Fails;
}

bool IsWagonNumber(std::string_view text)
{
    return HasValidCheckDigit(text) && text.front() >= '2';
}
