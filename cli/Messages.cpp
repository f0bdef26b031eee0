/*
 * Writes the tool's messages, and makes any text fit to print on one line. EscapeControls walks
 * the text one UTF-8 sequence at a time: Utf8SequenceLength measures the sequence, and its result
 * decides between a short escape, byte escapes and a plain copy. Report passes its message through
 * this before adding the tool's prefix.
 */
#include "cli/Messages.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace {

// Length of the well-formed UTF-8 sequence that starts at `at`, or 0.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t least = 0;  // the smallest code point of that length: shorter forms are malformed
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could start only overlong forms of ASCII, and F5 and above only codes past
    // U+10FFFF, so the lead byte alone rules them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    // This must come before the loop, which reads length - 1 bytes after the lead.
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0u) != 0x80u)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(at + k) & 0x3Fu);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // The right shape is not enough: E0 80 80 passes the loop but gives code 0, below the least of
    // 0x800.
    if (code < least || code > 0x10FFFF || surrogate)
        return 0;
    return length;
}

// Takes the length that Utf8SequenceLength gave, which must not be 0.
bool IsControl(const std::string& text, std::size_t at, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead < 0x20 || lead == 0x7F;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// The escape of a character that has a short one, or nullptr.
const char* ShortEscape(char c)
{
    switch (c) {
    case '\\': return "\\\\";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return nullptr;
    }
}

void AppendByteEscape(std::string& escaped, unsigned char byte)
{
    static const char Hex[] = "0123456789abcdef";
    escaped += "\\x";
    escaped += Hex[byte >> 4];
    escaped += Hex[byte & 0x0F];
}

} // namespace

std::string EscapeControls(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        // The backslash is escaped too, so that a name holding a backslash and an n differs from
        // one holding a line break.
        if (const char* escape = length == 1 ? ShortEscape(text[at]) : nullptr) {
            escaped += escape;
            at += 1;
        } else if (length == 0 || IsControl(text, at, length)) {
            // A malformed byte has length 0 but is taken as one, so the walk moves on and tries
            // again at the next byte. C2 85, a control of two bytes, becomes \xc2\x85.
            for (const std::size_t end = at + std::max<std::size_t>(length, 1); at < end; ++at)
                AppendByteEscape(escaped, static_cast<unsigned char>(text[at]));
        } else {
            escaped.append(text, at, length);
            at += length;
        }
    }
    return escaped;
}

void Report(std::ostream& err, const std::string& message)
{
    err << "railnum: " << EscapeControls(message) << '\n';
}

