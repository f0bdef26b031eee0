#pragma once

// Labels files: CSV rows of file,number, which train and read both take. A regular
// file, read whole up to a bound no real list of labels reaches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Far more than the rows of any set of pictures; a larger labels file is refused.
constexpr std::size_t MaxLabelsBytes = std::size_t{1} << 26;

// Reads the file into `text`. Returns what went wrong as "<file>: <reason>", or an
// empty string when it was read.
std::string ReadLabelsFile(const std::string& fileName, std::string& text);

// A labels file that cannot be used; what() names the file and, where it can, the row.
class TLabelsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The numbers of the frames a labels file names: rows file,number, the first of them
// a header when its number is not all digits; blank lines are passed over; a field in
// double quotes may hold commas, line breaks and doubled quotes; a line ends at LF or
// CRLF; spaces and tabs around a number are dropped. A later row of a name wins.
//
// The rows are kept as places in the file's own text, so that a file costs a few times
// its size in memory at most, however its rows are made.
class TFrameLabels {
public:
    TFrameLabels() = default;
    // Throws TLabelsError.
    explicit TFrameLabels(const std::string& fileName);
    // The same from the text of the file named `fileName` in messages.
    TFrameLabels(std::string text, const std::string& fileName);

    // The number of the file by its name as given, else by its base name; none when
    // the labels have none.
    std::optional<std::string_view> Find(const std::string& file) const;

private:
    // A field, where it lies in text_: the file holds at most MaxLabelsBytes.
    struct TField {
        std::uint32_t At = 0;
        std::uint32_t Size = 0;
    };
    struct TRow {
        TField File;
        TField Number;
    };

    void Parse(const std::string& fileName);
    std::string_view View(TField field) const { return {text_.data() + field.At, field.Size}; }
    std::optional<std::string_view> FindExactly(std::string_view file) const;

    std::string text_;        // the file's text, its fields unquoted in place
    std::vector<TRow> rows_;  // sorted by file name, one for each name
};
