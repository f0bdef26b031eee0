#include "SqliteDatabase.h"

#include <sys/stat.h>

#include <unordered_map>

#include <sqlite3.h>

#include "LogSchema.h"

namespace {

// A watcher and a service on one file take turns; this is how long one waits for the other.
constexpr int BusyTimeoutMs = 5000;

class TSqliteDatabase final : public TLogDatabase {
public:
    explicit TSqliteDatabase(const std::string& path) : name_("the log " + path)
    {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            throw TWagonLogError("cannot open " + name_ + ": it is not a regular file");
        // SQLite may be built to read "file:..." as a URI: a relative path is made to start
        // with "./", so that the path is a file's, whatever it looks like.
        const std::string file = !path.empty() && path.front() == '/' ? path : "./" + path;
        const int opened = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                                   SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                           nullptr);
        if (opened != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
            sqlite3_close(db_);
            throw TWagonLogError("cannot open " + name_ + ": " + message);
        }
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
    }

    ~TSqliteDatabase() override
    {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    // Statements outside a transaction: the set-up of the connection.
    void Execute(const char* sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail();
    }

    void InTransaction(TAccess access, const std::function<void()>& work) override
    {
        // IMMEDIATE takes the write lock at once: a writer that read first and then found
        // another writer ahead of it could not wait, only fail.
        Execute(access == TAccess::Write ? "BEGIN IMMEDIATE" : "BEGIN");
        try {
            work();
            Execute("COMMIT");
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    TSqlRows Run(std::string_view sql, const std::vector<TSqlValue>& parameters = {}) override
    {
        sqlite3_stmt* statement = Prepared(sql);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t k = 0; k < parameters.size(); ++k)
            Bind(statement, static_cast<int>(k + 1), parameters[k]);
        TSqlRows rows;
        int stepped = SQLITE_ROW;
        while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
            TSqlRow& row = rows.emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column)
                row.push_back(Cell(statement, column));
        }
        if (stepped != SQLITE_DONE) {
            sqlite3_reset(statement);
            Fail();
        }
        // Let go of the snapshot and the text it points at.
        sqlite3_reset(statement);
        return rows;
    }

    // SQLite's BEGIN IMMEDIATE already keeps a second migrator out.
    void WhileMigrating(const std::function<void()>& work) override { work(); }

    const std::string& Name() const override { return name_; }

private:
    [[noreturn]] void Fail() const { throw TWagonLogError(sqlite3_errmsg(db_)); }

    // The log's statements are few and fixed texts: each is prepared once.
    sqlite3_stmt* Prepared(std::string_view sql)
    {
        const std::string text(sql);
        const auto known = statements_.find(text);
        if (known != statements_.end())
            return known->second;
        // SQLite numbers its parameters ?1, ?2, ...; the log's statements hold no other '$'.
        std::string sqliteText = text;
        for (char& c : sqliteText)
            if (c == '$')
                c = '?';
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, sqliteText.c_str(), static_cast<int>(sqliteText.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK)
            Fail();
        statements_.emplace(text, statement);
        return statement;
    }

    void Bind(sqlite3_stmt* statement, int place, const TSqlValue& value) const
    {
        int bound = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&value))
            bound = sqlite3_bind_int64(statement, place, *integer);
        else if (const auto* real = std::get_if<double>(&value))
            bound = sqlite3_bind_double(statement, place, *real);
        else if (const auto* flag = std::get_if<bool>(&value))
            bound = sqlite3_bind_int(statement, place, *flag ? 1 : 0);
        else if (const auto* text = std::get_if<std::string_view>(&value))
            bound = sqlite3_bind_text64(statement, place, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
        else if (const auto* bytes = std::get_if<TSqlBytes>(&value))
            // A zero-length blob, never a null, for a wagon without a crop.
            bound = bytes->Size == 0 ? sqlite3_bind_zeroblob(statement, place, 0)
                                     : sqlite3_bind_blob64(statement, place, bytes->Data, bytes->Size, SQLITE_STATIC);
        if (bound != SQLITE_OK)
            Fail();
    }

    static TSqlCell Cell(sqlite3_stmt* statement, int column)
    {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            // Texts and blobs alike, as the bytes they hold.
            const void* bytes = sqlite3_column_blob(statement, column);
            const int size = sqlite3_column_bytes(statement, column);
            return std::string(static_cast<const char*>(bytes), bytes ? static_cast<std::size_t>(size) : 0);
        }
        }
    }

    std::string name_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

} // namespace

std::unique_ptr<TLogDatabase> OpenSqliteDatabase(const std::string& path)
{
    auto database = std::make_unique<TSqliteDatabase>(path);
    try {
        // Looked at before the journal mode is set, which would write to the file.
        database->InTransaction(TAccess::Read, [&] { InspectedSchemaVersion(*database, SqliteDialect); });
        database->Execute("PRAGMA journal_mode = WAL");
        database->Execute("PRAGMA synchronous = NORMAL");
        database->Execute("PRAGMA foreign_keys = ON");
    } catch (const TWagonLogError& error) {
        throw TWagonLogError("cannot open " + database->Name() + ": " + error.what());
    }
    return database;
}
