#include "LogDatabase.h"

namespace {

// A cell of the wrong kind is a log changed by hand or damaged, never a crash.
[[noreturn]] void WrongCell(const char* wanted)
{
    throw TWagonLogError(std::string("the log is damaged: a value that should be ") + wanted + " is not");
}

} // namespace

std::int64_t CellInt(const TSqlCell& cell)
{
    if (const auto* value = std::get_if<std::int64_t>(&cell))
        return *value;
    WrongCell("an integer");
}

double CellReal(const TSqlCell& cell)
{
    if (const auto* value = std::get_if<double>(&cell))
        return *value;
    if (const auto* value = std::get_if<std::int64_t>(&cell))
        return static_cast<double>(*value);
    WrongCell("a number");
}

std::string CellText(const TSqlCell& cell)
{
    if (const auto* value = std::get_if<std::string>(&cell))
        return *value;
    if (CellIsNull(cell))
        return {};
    WrongCell("a text");
}

bool CellIsNull(const TSqlCell& cell)
{
    return std::holds_alternative<std::monostate>(cell);
}
