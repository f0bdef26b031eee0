/*
 * Runs the log's statements on a PostgreSQL server through libpq, over one connection. Run binds
 * parameters in binary form with TBoundParameters and turns each result value into a cell with
 * CellOf. Fail sorts errors into a lost connection, thrown as TLostConnection, and everything
 * else. InTransaction relies on that split: it reconnects and repeats the work once for the former
 * and rolls back and rethrows for the latter.
 */
#include "PostgresDatabase.h"

#include <array>
#include <cstring>

#include <libpq-fe.h>

namespace {

// The types of PostgreSQL's catalogue (pg_type.oid) that the log binds or reads.
constexpr Oid BoolType = 16;
constexpr Oid ByteaType = 17;
constexpr Oid Int8Type = 20;
constexpr Oid Int2Type = 21;
constexpr Oid Int4Type = 23;
constexpr Oid Float8Type = 701;

// The advisory lock migrators of one database take turns on: "railnum" in ASCII.
constexpr std::int64_t MigrationLockKey = 0x7261696c6e756d;

// libpq's code for binary values, used for both parameters and results.
constexpr int BinaryFormat = 1;

// The connection went away: the transaction may be run again on a new one.
class TLostConnection : public TWagonLogError {
public:
    using TWagonLogError::TWagonLogError;
};

// libpq ends its messages with a newline, which would break up the longer messages these are put
// into. A null message becomes an empty text.
std::string Trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Binary values are big-endian, assembled byte by byte so the host's order does not matter.
std::array<char, 8> BigEndian(std::uint64_t value)
{
    std::array<char, 8> bytes{};
    // Fills from the last byte back, lowest bits first: 258 gives six zero bytes, then 1 and 2.
    for (int k = 7; k >= 0; --k, value >>= 8)
        bytes[static_cast<std::size_t>(k)] = static_cast<char>(value & 0xff);
    return bytes;
}

std::uint64_t FromBigEndian(const char* bytes, int size)
{
    std::uint64_t value = 0;
    // Through unsigned char, since a negative char would be sign-extended and overwrite the bytes
    // already gathered.
    for (int k = 0; k < size; ++k)
        value = value << 8 | static_cast<unsigned char>(bytes[k]);
    return value;
}

// A signed integer of `size` bytes.
std::int64_t SignedFromBigEndian(const char* bytes, int size)
{
    const std::uint64_t value = FromBigEndian(bytes, size);
    // Moves the value's sign bit to the top so that the shift back copies it down. Two bytes ff fe
    // read as 65534; shifted left and right by 48 they give -2. `size` must be 1 to 8, as a shift
    // by 64 is undefined.
    const int unused = 64 - 8 * size;
    return static_cast<std::int64_t>(value << unused) >> unused;
}

struct TResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

// A statement's parameters in libpq's binary form, kept alive while it runs.
class TBoundParameters {
public:
    explicit TBoundParameters(const std::vector<TSqlValue>& parameters)
    {
        // Without the reserve, a growing vector would move the arrays and leave earlier entries of
        // values_ dangling.
        numbers_.reserve(parameters.size());
        for (const TSqlValue& value : parameters)
            Add(value);
    }

    int Count() const { return static_cast<int>(types_.size()); }
    const Oid* Types() const { return types_.data(); }
    const char* const* Values() const { return values_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

private:
    // Each kind of value gets an explicit server type. Texts go as BYTEA like crops, so any bytes
    // may be bound, zeros included.
    void Add(const TSqlValue& value)
    {
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            Number(Int8Type, static_cast<std::uint64_t>(*integer));
        } else if (const auto* real = std::get_if<double>(&value)) {
            std::uint64_t bits = 0;
            // Copies the bit pattern, which is what FLOAT8 carries in binary; a cast would convert
            // the number instead.
            std::memcpy(&bits, real, sizeof bits);
            Number(Float8Type, bits);
        } else if (const auto* flag = std::get_if<bool>(&value)) {
            // The length of 1 is passed explicitly, because the false value is itself a zero byte.
            Bytes(BoolType, *flag ? "\1" : "\0", 1);
        } else if (const auto* text = std::get_if<std::string_view>(&value)) {
            Bytes(ByteaType, text->data(), text->size());
        } else if (const auto* bytes = std::get_if<TSqlBytes>(&value)) {
            Bytes(ByteaType, reinterpret_cast<const char*>(bytes->Data), bytes->Size);
        }
    }

    void Number(Oid type, std::uint64_t value)
    {
        numbers_.push_back(BigEndian(value));
        Bytes(type, numbers_.back().data(), 8);
    }

    // A null pointer would bind SQL's NULL: an empty text points at "".
    void Bytes(Oid type, const char* data, std::size_t size)
    {
        // The four vectors grow together: entry k of each describes parameter $k+1.
        types_.push_back(type);
        values_.push_back(size == 0 ? "" : data);
        lengths_.push_back(static_cast<int>(size));
        formats_.push_back(BinaryFormat);
    }

    std::vector<std::array<char, 8>> numbers_;  // reserved up front: values_ points into it
    std::vector<Oid> types_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

// Chooses the decoding by the column's type. Booleans and all integer widths become int64, so
// CellInt reads a comparison such as length(w.crop) > 0 as 0 or 1.
TSqlCell CellOf(const PGresult* result, int row, int column)
{
    // Must come first: libpq gives an empty value for a null, which would look like an empty text.
    if (PQgetisnull(result, row, column))
        return std::monostate{};
    const char* value = PQgetvalue(result, row, column);
    const int size = PQgetlength(result, row, column);
    // Guards the fixed-width decoders, which would otherwise read past a shorter value.
    const auto checkedSize = [&](int wanted) {
        if (size != wanted)
            throw TWagonLogError("the server sent a value of " + std::to_string(size) + " bytes for one of " +
                                 std::to_string(wanted));
        return size;
    };
    switch (PQftype(result, column)) {
    case BoolType:
        return static_cast<std::int64_t>(value[checkedSize(1) - 1] != 0);
    case Int2Type:
        return SignedFromBigEndian(value, checkedSize(2));
    case Int4Type:
        return SignedFromBigEndian(value, checkedSize(4));
    case Int8Type:
        return SignedFromBigEndian(value, checkedSize(8));
    case Float8Type: {
        const std::uint64_t bits = FromBigEndian(value, checkedSize(8));
        double real = 0;
        std::memcpy(&real, &bits, sizeof real);
        return real;
    }
    default:
        // BYTEA, TEXT and the rest as the bytes the server sent.
        return std::string(value, static_cast<std::size_t>(size));
    }
}

class TPostgresDatabase final : public TLogDatabase {
public:
    explicit TPostgresDatabase(const std::string& uri) : connection_(PQconnectdb(uri.c_str()))
    {
        // The URI may hold a password: messages name the database and its server instead.
        if (PQstatus(connection_) != CONNECTION_OK) {
            // Copied before PQfinish, which frees the connection and the message with it. The
            // destructor does not run when a constructor throws, so the connection is closed here.
            const std::string message = Trimmed(PQerrorMessage(connection_));
            PQfinish(connection_);
            throw TWagonLogError("cannot open the log in PostgreSQL: " + message);
        }
        name_ = std::string("the log in PostgreSQL database ") + PQdb(connection_) + " on " + PQhost(connection_) +
                ":" + PQport(connection_);
        // The server's notices ("relation exists, skipping") are not the log's business.
        PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    }

    ~TPostgresDatabase() override { PQfinish(connection_); }

    // A copy would close the same connection twice.
    TPostgresDatabase(const TPostgresDatabase&) = delete;
    TPostgresDatabase& operator=(const TPostgresDatabase&) = delete;

    // `work` may run twice, so whatever it writes outside the database must be reset or
    // overwritten by the second run. Errors other than a lost connection leave at once.
    void InTransaction(TAccess access, const std::function<void()>& work) override
    {
        for (int attempt = 1;; ++attempt) {
            try {
                // REPEATABLE READ gives all statements of a read one snapshot, so a wagon and its
                // candidates agree. BEGIN is inside the outer try, so a connection that died while
                // idle is noticed here and replaced.
                Run(access == TAccess::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
                try {
                    work();
                    // Inside the inner try, so a failed commit is rolled back and reported like
                    // failed work.
                    Run("COMMIT");
                } catch (...) {
                    RollBack();
                    throw;
                }
                return;
            } catch (const TLostConnection&) {
                // The second loss goes to the caller, which keeps a failing server from causing an
                // endless loop.
                if (attempt > 1)
                    throw;
                Reconnect();
            }
        }
    }

    TSqlRows Run(std::string_view sql, const std::vector<TSqlValue>& parameters = {}) override
    {
        // libpq wants a zero-terminated statement, which a string_view does not promise.
        const std::string text(sql);
        const TBoundParameters bound(parameters);
        const TResult result(PQexecParams(connection_, text.c_str(), bound.Count(), bound.Types(), bound.Values(),
                                          bound.Lengths(), bound.Formats(), BinaryFormat));
        const ExecStatusType status = PQresultStatus(result.get());
        // A statement that gives no rows, such as BEGIN or an INSERT without RETURNING. A SELECT
        // that finds nothing takes the path below and also ends as an empty list.
        if (status == PGRES_COMMAND_OK)
            return {};
        // A null result, when libpq could not even send the statement, also reports a failing
        // status and lands here.
        if (status != PGRES_TUPLES_OK)
            Fail(result.get());
        TSqlRows rows(static_cast<std::size_t>(PQntuples(result.get())));
        for (int row = 0; row < PQntuples(result.get()); ++row)
            for (int column = 0; column < PQnfields(result.get()); ++column)
                rows[static_cast<std::size_t>(row)].push_back(CellOf(result.get(), row, column));
        return rows;
    }

    // Watchers started at once on a new database would otherwise make its tables at once.
    void WhileMigrating(const std::function<void()>& work) override
    {
        // Waits until the lock is free. It belongs to the session, not to a transaction, so it
        // spans several transactions inside `work` and has to be given back explicitly.
        Run("SELECT pg_advisory_lock($1)", {MigrationLockKey});
        try {
            work();
        } catch (...) {
            // A lock that cannot be given back goes with the connection.
            try {
                // A failure to unlock is swallowed so that the caller sees the error from `work`.
                Unlock();
            } catch (const TWagonLogError&) {
            }
            throw;
        }
        Unlock();
    }

    const std::string& Name() const override { return name_; }

private:
    [[noreturn]] void Fail(const PGresult* result) const
    {
        const char* message = result ? PQresultErrorMessage(result) : PQerrorMessage(connection_);
        // The connection's state decides, not the message: only a bad connection gives the type
        // that InTransaction retries.
        if (PQstatus(connection_) == CONNECTION_BAD)
            throw TLostConnection("lost the connection to the server: " + Trimmed(PQerrorMessage(connection_)));
        throw TWagonLogError(Trimmed(message));
    }

    void Unlock() { Run("SELECT pg_advisory_unlock($1)", {MigrationLockKey}); }

    // After a failed statement, on a connection that may already be gone.
    void RollBack()
    {
        // Sent with PQexec rather than Run, so a failing rollback cannot throw and replace the
        // error being handled. TResult frees the result.
        if (PQstatus(connection_) == CONNECTION_OK)
            TResult(PQexec(connection_, "ROLLBACK"));
    }

    void Reconnect()
    {
        // Connects again with the parameters of the first connection. A failure throws a plain
        // TWagonLogError, so it is not taken for another loss to retry.
        PQreset(connection_);
        if (PQstatus(connection_) != CONNECTION_OK)
            throw TWagonLogError("lost the connection to the server and could not connect again: " +
                                 Trimmed(PQerrorMessage(connection_)));
    }

    PGconn* connection_;
    std::string name_;
};

} // namespace

// Connects at once, so a server that cannot be reached throws here and not at the first statement.
std::unique_ptr<TLogDatabase> OpenPostgresDatabase(const std::string& uri)
{
    return std::make_unique<TPostgresDatabase>(uri);
}
