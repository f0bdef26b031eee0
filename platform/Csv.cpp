/*
 * Makes CSV fields, quoting just those that need it: a"b becomes "a""b".
 */
#include "platform/Csv.h"

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}
