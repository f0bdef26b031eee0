#include "platform/LabelsFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/RegularFile.h"
#include "engine/WagonNumber.h"
#include "platform/Csv.h"

namespace {

// Reads the file into `text`. Returns what went wrong as "<file>: <reason>", or an
// empty string when it was read.
std::string ReadLabelsFile(const std::string& fileName, std::string& text)
{
    const TRegularFile file = OpenRegularFile(fileName);
    if (!file.Fault.empty())
        return fileName + ": " + file.Fault;
    std::vector<unsigned char> bytes;
    const TReadOutcome outcome = ReadUpTo(file.Descriptor.Get(), bytes, MaxLabelsBytes + 1);
    if (outcome.Error != 0)
        return fileName + ": " + std::strerror(outcome.Error);
    if (bytes.size() > MaxLabelsBytes)
        return fileName + ": longer than " + std::to_string(MaxLabelsBytes) + " bytes";
    text.assign(bytes.begin(), bytes.end());
    return {};
}

std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

TLabels::TLabels(const std::string& fileName)
{
    std::string text;
    const std::string fault = ReadLabelsFile(fileName, text);
    if (!fault.empty())
        throw TLabelsError(fault);
    *this = TLabels(std::move(text), fileName);
}

TLabels::TLabels(std::string text, const std::string& fileName) : text_(std::move(text))
{
    Parse(fileName);
}

// One pass over the text, each row checked as it ends, so that no row is held but the
// one being read: a file of nothing but line breaks or commas costs no more than one
// of names. Fields are unquoted where they lie; a field never grows by it.
void TLabels::Parse(const std::string& fileName)
{
    const std::size_t size = text_.size();
    std::size_t row = 1;        // of the file, from 1, blank ones counted
    std::size_t fields = 0;     // of the row, before the one being read
    TField read[2];             // the row's first two fields
    std::size_t fieldAt = 0;    // where the field being read begins in text_
    std::size_t written = 0;    // where its next character goes
    bool quoted = false;
    bool headerPossible = true;
    const auto endField = [&] {
        if (fields < 2)
            read[fields] = {static_cast<std::uint32_t>(fieldAt), static_cast<std::uint32_t>(written - fieldAt)};
        ++fields;
    };
    const auto endRow = [&] {
        endField();
        const bool blank = fields == 1 && Trimmed(View(read[0])).empty();
        const std::string_view number = Trimmed(View(read[1]));
        const bool header = !blank && fields == 2 && std::exchange(headerPossible, false) && !IsDecimalDigits(number);
        if (!blank && !header) {
            const std::string where = fileName + ": row " + std::to_string(row);
            if (fields != 2)
                throw TLabelsError(where + ": not two fields file,number");
            if (!IsDecimalDigits(number))
                throw TLabelsError(where + ": the number " + std::string(number) + " is not all digits");
            const auto numberAt = static_cast<std::uint32_t>(number.data() - text_.data());
            rows_.push_back({read[0], {numberAt, static_cast<std::uint32_t>(number.size())}});
        }
        ++row;
        fields = 0;
        read[1] = {};
    };
    for (std::size_t at = 0; at < size; ++at) {
        const char c = text_[at];
        if (quoted) {
            if (c != '"')
                text_[written++] = c;
            else if (at + 1 < size && text_[at + 1] == '"')
                text_[written++] = '"', ++at;
            else
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            endField();
            fieldAt = written;
        } else if (c == '\n') {
            if (written > fieldAt && text_[written - 1] == '\r')
                --written;
            endRow();
            fieldAt = written;
        } else {
            text_[written++] = c;
        }
    }
    if (quoted)
        throw TLabelsError(fileName + ": a quoted field that does not end");
    endRow();

    // A later row of a name wins: sorted stably, the last of each name is kept.
    std::vector<std::uint32_t> order(rows_.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<std::uint32_t>(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return View(rows_[a].File) < View(rows_[b].File); });
    for (std::size_t k = 0; k < order.size(); ++k)
        if (k + 1 == order.size() || View(rows_[order[k]].File) != View(rows_[order[k + 1]].File))
            byName_.push_back(order[k]);
}

std::optional<std::string_view> TLabels::FindExactly(std::string_view file) const
{
    const auto found = std::lower_bound(byName_.begin(), byName_.end(), file, [&](std::uint32_t row, std::string_view name) {
        return View(rows_[row].File) < name;
    });
    if (found == byName_.end() || View(rows_[*found].File) != file)
        return std::nullopt;
    return View(rows_[*found].Number);
}

std::optional<std::string_view> TLabels::Find(const std::string& file) const
{
    if (const std::optional<std::string_view> number = FindExactly(file))
        return number;
    return FindExactly(std::filesystem::path(file).filename().string());
}

std::string LabelsText(const std::vector<std::pair<std::string, std::string>>& rows)
{
    std::string text = "file,number\n";
    for (const auto& [file, number] : rows)
        text += CsvField(file) + "," + number + "\n";
    return text;
}
