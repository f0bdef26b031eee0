/*
 * Compares EscapeControls with a table of texts, from plain paths to control characters and broken
 * UTF-8, and checks that Report writes its prefix, the escaped message and one newline to a
 * stream.
 */
#include "cli/Messages.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(EscapeControls, LeavesPrintableTextAndEscapesWhatCouldSteerATerminal)
{
    struct Case {
        const char* name;
        // A std::string with an explicit length can carry a zero byte. The CSI case splits its
        // literal so that the 2 is not read as part of the hexadecimal escape.
        std::string text;
        std::string escaped;
    } const cases[] = {
        {"plain", "data/cap001.bmp", "data/cap001.bmp"},
        {"spaces and punctuation", "my pictures/a,b;c.bmp", "my pictures/a,b;c.bmp"},
        {"Cyrillic", "вагон №5.bmp", "вагон №5.bmp"},
        {"tab", "a\tb.bmp", "a\\tb.bmp"},
        {"newline", "a\nb.bmp", "a\\nb.bmp"},
        {"carriage return", "a\rb", "a\\rb"},
        {"backslash, so an escape is never ambiguous", "a\\tb", "a\\\\tb"},
        {"escape sequence", "\x1b[31mred", "\\x1b[31mred"},
        {"other C0 control and DEL", std::string("a\0b\x07\x7f", 5), "a\\x00b\\x07\\x7f"},
        {"C1 control (CSI) in UTF-8", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
        {"the first character after C1", "\xc2\xa0", "\xc2\xa0"},
        {"a byte that is not UTF-8", "caf\xe9.bmp", "caf\\xe9.bmp"},
        {"a cut-off sequence", "ab\xd0", "ab\\xd0"},
        {"an overlong encoding", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"four-byte character", "\xf0\x9f\x9a\x82", "\xf0\x9f\x9a\x82"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.name;
}

TEST(Report, WritesOneLineWithTheToolsName)
{
    std::ostringstream err;
    // The name occurs twice in the message, and both newlines must be escaped for the output to
    // stay one line.
    Report(err, "bad\nname.bmp: Cannot open file bad\nname.bmp");
    EXPECT_EQ(err.str(), "railnum: bad\\nname.bmp: Cannot open file bad\\nname.bmp\n");
}

} // namespace
