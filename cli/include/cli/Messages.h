#pragma once

// What the tool writes for people to read: file names and messages made safe for a
// terminal, and the one form of its messages on standard error.

#include <iosfwd>
#include <string>

// The text with every character that could break a line of output or steer a terminal
// written as an escape: a backslash as \\, tab, newline and carriage return as \t, \n
// and \r, any other control character (U+0000..U+001F, U+007F..U+009F) and every byte
// that is not part of valid UTF-8 as \xHH, one per byte. Other text is kept as it is.
std::string EscapeControls(const std::string& text);

// Writes "railnum: <message>\n" with the message escaped as above.
void Report(std::ostream& err, const std::string& message);
