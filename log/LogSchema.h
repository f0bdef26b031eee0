#pragma once

// The log's tables and their migrations, one SQL text for both stores with the few
// column types that differ filled in per store.

#include <cstdint>
#include <string_view>

#include "LogDatabase.h"

// What a store's SQL says differently.
struct TSchemaDialect {
    std::string_view IdColumn;    // an integer key the database numbers from 1
    std::string_view TextColumn;  // any bytes, compared byte by byte
    std::string_view BytesColumn;
    std::string_view TableNames;  // a query for the names of the tables a log would live beside
};

extern const TSchemaDialect SqliteDialect;
extern const TSchemaDialect PostgresDialect;

// The newest schema this build knows; the schema_version table holds a log's.
inline constexpr std::int64_t LogSchemaVersion = 1;

// The log's schema version, 0 for a database with no tables. Throws TWagonLogError for a
// database of another program (tables but no schema_version) and for a log made by a
// newer build, in words that follow "cannot open <the log>: ". Inside a transaction.
std::int64_t InspectedSchemaVersion(TLogDatabase& database, const TSchemaDialect& dialect);

// Applies the migrations the log lacks, in order, each in a transaction of its own.
void BringToSchema(TLogDatabase& database, const TSchemaDialect& dialect);
