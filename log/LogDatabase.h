#pragma once

// What the wagon log needs of a database: statements with numbered parameters ($1, $2,
// ...) run inside transactions, and rows of plain values back. The log's rules and its
// SQL are written once over this; SQLite and PostgreSQL each give one.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "log/WagonLog.h"

// Bytes bound as a blob: a crop.
struct TSqlBytes {
    const unsigned char* Data = nullptr;
    std::size_t Size = 0;
};

// A statement's parameter; texts are any bytes, bound for as long as the statement runs.
using TSqlValue = std::variant<std::int64_t, double, bool, std::string_view, TSqlBytes>;

// A value read back: a null, an integer (booleans too), a real, or bytes (texts and blobs).
using TSqlCell = std::variant<std::monostate, std::int64_t, double, std::string>;
using TSqlRow = std::vector<TSqlCell>;
using TSqlRows = std::vector<TSqlRow>;

enum class TAccess { Read, Write };

class TLogDatabase {
public:
    virtual ~TLogDatabase() = default;

    // Runs `work` in one transaction: committed when it returns, rolled back when it
    // throws. A read sees one snapshot throughout; writes wait for each other, so that
    // they commit in the order they began.
    virtual void InTransaction(TAccess access, const std::function<void()>& work) = 0;
    // Only inside InTransaction's work.
    virtual TSqlRows Run(std::string_view sql, const std::vector<TSqlValue>& parameters = {}) = 0;
    // Runs `work` while no other process migrates the same database.
    virtual void WhileMigrating(const std::function<void()>& work) = 0;
    // For messages: the file, or the database and its server, never a password.
    virtual const std::string& Name() const = 0;
};

std::int64_t CellInt(const TSqlCell& cell);
double CellReal(const TSqlCell& cell);
std::string CellText(const TSqlCell& cell);  // a null is empty
bool CellIsNull(const TSqlCell& cell);
