/*
 * Turns milliseconds since 1970-01-01 UTC into ISO 8601 text and back. Both directions go through
 * a day count: formatting splits the time into whole days and a rest within the day, parsing turns
 * the date into days and adds the clock time less the zone offset. The parser moves one position
 * through the text, which the small readers advance only when they succeed, and it accepts the
 * text only if nothing is left over.
 */
#include "IsoTime.h"

#include <cstdint>
#include <cstdio>

namespace {

struct TCivilDate {
    std::int64_t Year = 1970;
    int Month = 1;  // 1..12
    int Day = 1;    // 1..31
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back: Howard
// Hinnant's algorithms, exact for every date an int64 of milliseconds can reach, with
// no table of month lengths and no dependence on the C library's time zone.
std::int64_t DaysFromCivil(const TCivilDate& date)
{
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day comes last in its year.
    const std::int64_t year = date.Year - (date.Month <= 2 ? 1 : 0);
    // An era is 400 years; taking 399 off a negative year makes the division round down, so that
    // yearOfEra stays within 0..399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: for April,
    // (153 + 2) / 5 = 31.
    const std::int64_t dayOfYear = (153 * (date.Month > 2 ? date.Month - 3 : date.Month + 9) + 2) / 5 + date.Day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01, which makes 1970-01-01 day 0.
    return era * 146097 + dayOfEra - 719468;
}

TCivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460 of an era, its first 29 February,
    // gives (1460 - 1) / 365 = 3, still the fourth year and not the fifth.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    TCivilDate date;
    date.Day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    date.Month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    date.Year = yearOfEra + era * 400 + (date.Month <= 2 ? 1 : 0);
    return date;
}

// C++ division cuts towards zero; this rounds down, so that a time just before 1970 falls in the
// day before: -1 over 86400000 gives -1, not 0. It holds for a positive divisor.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return quotient * divisor > value ? quotient - 1 : quotient;
}

// Reads `count` digits at `at` into `value`; false unless they are all there.
bool ReadDigits(std::string_view text, std::size_t& at, std::size_t count, int& value)
{
    // The position never passes the end of the text, so this subtraction cannot wrap around.
    if (text.size() - at < count)
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool ReadChar(std::string_view text, std::size_t& at, char expected)
{
    if (at >= text.size() || text[at] != expected)
        return false;
    ++at;
    return true;
}

} // namespace

std::string FormatIsoTime(TLogTime time)
{
    const std::int64_t days = FloorDivide(time, 86400000);
    // As the days are rounded down, this is 0..86399999 for negative times too, and each clock
    // field below comes out in range.
    const std::int64_t ofDay = time - days * 86400000;
    const TCivilDate date = CivilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<long long>(date.Year),
                  date.Month, date.Day, static_cast<int>(ofDay / 3600000), static_cast<int>(ofDay / 60000 % 60),
                  static_cast<int>(ofDay / 1000 % 60), static_cast<int>(ofDay % 1000));
    return text;
}

std::optional<TLogTime> ParseIsoTime(std::string_view text)
{
    std::size_t at = 0;
    int year = 0;
    TCivilDate date;
    if (!ReadDigits(text, at, 4, year) || !ReadChar(text, at, '-') || !ReadDigits(text, at, 2, date.Month) ||
        !ReadChar(text, at, '-') || !ReadDigits(text, at, 2, date.Day))
        return std::nullopt;
    date.Year = year;
    if (year < 1970 || date.Month < 1 || date.Month > 12 || date.Day < 1 || date.Day > 31)
        return std::nullopt;
    // A day past its month's end (02-30) comes back as another date.
    const std::int64_t days = DaysFromCivil(date);
    const TCivilDate back = CivilFromDays(days);
    if (back.Month != date.Month || back.Day != date.Day)
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        ++at;
        if (!ReadDigits(text, at, 2, hour) || !ReadChar(text, at, ':') || !ReadDigits(text, at, 2, minute))
            return std::nullopt;
        if (ReadChar(text, at, ':')) {
            if (!ReadDigits(text, at, 2, second))
                return std::nullopt;
            if (ReadChar(text, at, '.') || ReadChar(text, at, ',')) {
                // Milliseconds; finer digits are dropped, as the log keeps no finer time.
                std::size_t digits = 0;
                // Counts the dropped digits as well, but adds up only three: .1239 gives 123.
                for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
                    if (digits < 3)
                        millisecond = millisecond * 10 + (text[at] - '0');
                if (digits == 0)
                    return std::nullopt;
                // Fills a short fraction up to milliseconds: .5 goes from 5 to 50 to 500.
                for (; digits < 3; ++digits)
                    millisecond *= 10;
            }
        }
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    // The zone is looked for whether or not a clock time came before it, so a bare date may carry
    // one too.
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '+' ? 1 : -1;
        int offsetHours = 0, offsetMinutesPart = 0;
        if (!ReadDigits(text, at, 2, offsetHours) || !ReadChar(text, at, ':') ||
            !ReadDigits(text, at, 2, offsetMinutesPart) || offsetHours > 23 || offsetMinutesPart > 59)
            return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMinutesPart);
    } else if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
        ++at;
    }
    if (at != text.size())
        return std::nullopt;
    // A zone ahead of UTC is taken off: 1970-01-01T00:00+01:00 gives -3600000, so the result can
    // be negative although the year is at least 1970.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millisecond;
}
