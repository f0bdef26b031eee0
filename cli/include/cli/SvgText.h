#pragma once

// Small pieces of the SVG files that the tool writes.

#include <string>
#include <string_view>

// Text fit for XML character data and quoted attribute values: the five special
// characters as references, control characters (other than tab, line feed and
// carriage return) and bytes that are not UTF-8 as U+FFFD, so that any file name
// makes a well-formed document.
std::string XmlText(std::string_view text);

// A coordinate: at most two decimals, no trailing zeros, a point whatever the locale.
std::string SvgNumber(double value);

// "#rrggbb" of the red, green and blue bytes of a picture colour.
std::string SvgColor(unsigned int color);
