#pragma once

// Labels files: the number each picture of a set shows, as CSV rows file,number, which
// train, read, train_base and the benchmarks read and the data tools write.
//
// The rows: file,number, the first of them a header when its number is not all digits;
// blank lines are passed over; a field in double quotes may hold commas, line breaks and
// doubled quotes; a line ends at LF or CRLF; spaces and tabs around a number are
// dropped; any other row, or a number that is not digits, refuses the whole file. A
// regular file only, of MaxLabelsBytes at most.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Far more than the rows of any set of pictures; a larger labels file is refused.
constexpr std::size_t MaxLabelsBytes = std::size_t{1} << 26;

// A labels file that cannot be used; what() names the file and, where it can, the row.
class TLabelsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The rows are kept as places in the file's own text, so that a file costs a few times
// its size in memory at most, however its rows are made.
class TLabels {
public:
    struct TRow {
        std::string_view File;
        std::string_view Number;
    };

    TLabels() = default;
    // Throws TLabelsError.
    explicit TLabels(const std::string& fileName);
    // The same from the text of the file named `fileName` in messages.
    TLabels(std::string text, const std::string& fileName);

    // The rows in the file's order, a name given twice twice.
    std::size_t Size() const { return rows_.size(); }
    TRow Row(std::size_t k) const { return {View(rows_[k].File), View(rows_[k].Number)}; }

    // The number of the file by its name as given, else by its base name; a later row
    // of a name wins. None when the labels have none.
    std::optional<std::string_view> Find(const std::string& file) const;

private:
    // A field, where it lies in text_: the file holds at most MaxLabelsBytes.
    struct TField {
        std::uint32_t At = 0;
        std::uint32_t Size = 0;
    };
    struct TPlacedRow {
        TField File;
        TField Number;
    };

    void Parse(const std::string& fileName);
    std::string_view View(TField field) const { return {text_.data() + field.At, field.Size}; }
    std::optional<std::string_view> FindExactly(std::string_view file) const;

    std::string text_;                   // the file's text, its fields unquoted in place
    std::vector<TPlacedRow> rows_;       // in the file's order
    std::vector<std::uint32_t> byName_;  // rows_ by file name, the last row of each name
};

// The text of a labels file of these rows (file, number): a header, then a row each,
// names quoted as CSV needs them.
std::string LabelsText(const std::vector<std::pair<std::string, std::string>>& rows);
