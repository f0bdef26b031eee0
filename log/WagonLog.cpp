/*
 * Picks the store from the form of `where`, brings it to its dialect's schema, and only then hands
 * it over as a wagon log.
 */
#include "log/WagonLog.h"

#include "DatabaseWagonLog.h"
#include "LogSchema.h"
#include "PostgresDatabase.h"
#include "SqliteDatabase.h"

namespace {

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

bool IsPostgresTarget(const std::string& where)
{
    return StartsWith(where, "postgresql://") || StartsWith(where, "postgres://");
}

std::unique_ptr<TWagonLog> OpenWagonLog(const std::string& where)
{
    // SQLite would take an empty name for a temporary database that vanishes on closing.
    if (where.empty())
        throw TWagonLogError("no wagon log given: a file, or a postgresql:// URI");
    const bool postgres = IsPostgresTarget(where);
    std::unique_ptr<TLogDatabase> database = postgres ? OpenPostgresDatabase(where) : OpenSqliteDatabase(where);
    // Opening stays outside this try because OpenSqliteDatabase's errors already carry "cannot
    // open" and the name.
    try {
        BringToSchema(*database, postgres ? PostgresDialect : SqliteDialect);
    } catch (const TWagonLogError& error) {
        throw TWagonLogError("cannot open " + database->Name() + ": " + error.what());
    }
    return std::make_unique<TDatabaseWagonLog>(std::move(database));
}
