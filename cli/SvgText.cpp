/*
 * Turns text, numbers and colours into forms fit for an SVG document. XmlText walks its input
 * sequence by sequence, with Utf8SequenceLength telling how many bytes to take, and puts U+FFFD
 * where the bytes or the character cannot stand in XML.
 */
#include "cli/SvgText.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; the loop in XmlText sees to that.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    // The leads C0 and C1 could only start overlong forms, so leaving them out here spares
    // two-byte sequences the overlong test below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
        // 0x20AC.
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // U+FFFE and U+FFFF are no XML characters either.
    if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

} // namespace

std::string XmlText(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            escaped += Replacement;
            // Only one byte is dropped, so a valid character right after a broken lead byte is
            // kept.
            text.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            case '\t':
            case '\n':
            case '\r': escaped += c; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    escaped += Replacement;
                else
                    escaped += c;
            }
        } else {
            escaped.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return escaped;
}

std::string SvgNumber(double value)
{
    if (!std::isfinite(value))
        return "0";
    char buffer[64];
    // A value whose digits do not fit the buffer, such as 1e300, gives an error and so "0".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return "0";
    std::string number(buffer, end);
    if (number.find('.') != std::string::npos) {
        // 12.50 becomes "12.5", and 3.00 becomes "3." and then "3".
        while (number.back() == '0')
            number.pop_back();
        if (number.back() == '.')
            number.pop_back();
    }
    // A small negative value such as -0.001 is rounded to "-0.00" and trimmed to "-0".
    if (number == "-0")
        number = "0";
    return number;
}

std::string SvgColor(unsigned int color)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text = "#";
    // Red is the lowest byte and comes first: 0x112233 gives "#332211".
    for (int shift = 0; shift < 24; shift += 8) {
        const unsigned int channel = (color >> shift) & 0xFFu;
        text += Digits[channel >> 4];
        text += Digits[channel & 0xFu];
    }
    return text;
}
