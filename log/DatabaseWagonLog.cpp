/*
 * Keeps wagons, their corrections and watch events in an SQL database reached through
 * TLogDatabase. Add, Correct and Note check their input before a write transaction opens, and the
 * first two draw a number from one shared counter, which Changes takes as its cursor. List, Get
 * and Changes build a TSelection and hand it to SelectedWagons, which turns rows into wagons and
 * attaches their candidates. The class's InTransaction holds a mutex so that threads take turns on
 * the connection. Work passed to it may run a second time, so it must overwrite its results rather
 * than add to them.
 */
#include "DatabaseWagonLog.h"

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "LogLimits.h"

namespace {

// Widens narrower integers, such as a confidence, to the one integer type a parameter can hold.
TSqlValue Int(std::int64_t value)
{
    return value;
}

// The parameter is a view, not a copy: the string must outlive each statement it is bound to, so
// pass no temporary.
TSqlValue Text(const std::string& text)
{
    return std::string_view(text);
}

TSqlValue Bytes(const std::vector<unsigned char>& bytes)
{
    return TSqlBytes{bytes.data(), bytes.size()};
}

// The reference points into `rows`, so when they are a temporary the cell must be read within the
// same expression, as CellInt(FirstCell(...)) does.
const TSqlCell& FirstCell(const TSqlRows& rows)
{
    if (rows.empty() || rows.front().empty())
        throw TWagonLogError("the database gave no row back");
    return rows.front().front();
}

// Milliseconds since the system clock's epoch.
TLogTime Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Writers hold the counter's row until they commit, so revisions commit in order and a
// reader of Changes never sees a later one before an earlier.
std::int64_t NextRevision(TLogDatabase& database)
{
    // RETURNING gives the value after the increment: a counter at 7 becomes 8 and 8 is returned.
    // With no counter row nothing is updated, and FirstCell throws instead of inventing a
    // revision.
    return CellInt(FirstCell(database.Run("UPDATE log_revision SET value = value + 1 RETURNING value")));
}

// The wagon's columns in the order WagonOfRow reads them; the crop itself only when asked.
constexpr std::string_view WagonColumns =
    "SELECT w.id, w.revision, w.logged, w.source, w.number, w.confidence, w.frames, w.frames_read,"
    " w.frames_agreeing, w.first_name, w.first_index, w.first_time, w.last_name, w.last_index, w.last_time,"
    " length(w.crop) > 0, c.number, c.override, c.time";
// The join follows only the correction a wagon points to, so a wagon gives one row however often
// it was corrected. LEFT keeps uncorrected wagons, with nulls in the three c columns.
constexpr std::string_view WagonTables = " FROM wagons w LEFT JOIN corrections c ON c.id = w.correction";

TLoggedWagon WagonOfRow(const TSqlRow& row, bool withCrop)
{
    // Checked before any indexing: 19 columns are places 0 to 18, and a crop makes it 20, at place
    // 19. A column added to WagonColumns must change this count and the indexes below.
    if (row.size() != 19u + withCrop)
        throw TWagonLogError("the database gave a wagon of " + std::to_string(row.size()) + " columns");
    TLoggedWagon logged;
    logged.Id = CellInt(row[0]);
    logged.Revision = CellInt(row[1]);
    logged.Logged = CellInt(row[2]);
    TNewWagon& wagon = logged.Wagon;
    wagon.Source = CellText(row[3]);
    wagon.Number = CellText(row[4]);
    wagon.Confidence = static_cast<std::int32_t>(CellInt(row[5]));
    wagon.Frames = static_cast<std::int32_t>(CellInt(row[6]));
    wagon.FramesRead = static_cast<std::int32_t>(CellInt(row[7]));
    wagon.FramesAgreeing = static_cast<std::int32_t>(CellInt(row[8]));
    wagon.First = {CellText(row[9]), CellInt(row[10]), CellInt(row[11])};
    wagon.Last = {CellText(row[12]), CellInt(row[13]), CellInt(row[14])};
    // The database compares the length itself, so a listing knows that a crop exists without
    // fetching its bytes.
    logged.HasCrop = CellInt(row[15]) != 0;
    // A null here means that no correction was joined. A correction to an empty text is not null,
    // so it still counts as one.
    if (!CellIsNull(row[16]))
        logged.Correction = TCorrection{CellText(row[16]), CellInt(row[17]) != 0, CellInt(row[18])};
    if (withCrop) {
        const std::string crop = CellText(row[19]);
        wagon.Crop.assign(crop.begin(), crop.end());
    }
    return logged;
}

// Which wagons a call gives: its WHERE, its ORDER BY and LIMIT, and their parameters.
struct TSelection {
    // Where and Order each begin with a space, or are empty, because they are appended directly to
    // the table list.
    std::string Where;
    std::string Order;
    std::vector<TSqlValue> Parameters;

    // Stores a value and returns its placeholder, so that text and position cannot drift apart:
    // the first call gives $1, the second $2. The returned text may be used several times in the
    // statement.
    std::string Parameter(TSqlValue value)
    {
        Parameters.push_back(value);
        return "$" + std::to_string(Parameters.size());
    }
};

// The selected wagons with their candidates, read by two statements over one selection
// (inside one transaction, so they agree).
std::vector<TLoggedWagon> SelectedWagons(TLogDatabase& database, const TSelection& selection, bool withCrop)
{
    // Shared by both statements, so the second picks the same wagons, LIMIT included, with the
    // same parameters.
    const std::string selected = std::string(WagonTables) + selection.Where + selection.Order;
    std::vector<TLoggedWagon> wagons;
    // From a wagon's id to its index in `wagons`, because candidates arrive ordered by wagon id
    // while the wagons keep the selection's order.
    std::map<std::int64_t, std::size_t> placeOfId;
    for (const TSqlRow& row :
         database.Run(std::string(WagonColumns) + (withCrop ? ", w.crop" : "") + selected, selection.Parameters)) {
        wagons.push_back(WagonOfRow(row, withCrop));
        placeOfId[wagons.back().Id] = wagons.size() - 1;
    }
    // With no wagons there can be no candidates, so the second statement is spared.
    if (wagons.empty())
        return wagons;
    // Ordering by rank restores the order the candidates had when Add stored them.
    const TSqlRows candidates = database.Run(
        "SELECT wagon, text, weight, frames FROM candidates WHERE wagon IN (SELECT w.id" + selected +
            ") ORDER BY wagon, rank",
        selection.Parameters);
    for (const TSqlRow& row : candidates) {
        if (row.size() != 4)
            throw TWagonLogError("the database gave a candidate of " + std::to_string(row.size()) + " columns");
        const auto place = placeOfId.find(CellInt(row[0]));
        if (place != placeOfId.end())
            wagons[place->second].Wagon.Candidates.push_back(
                {CellText(row[1]), CellReal(row[2]), static_cast<std::int32_t>(CellInt(row[3]))});
    }
    return wagons;
}

} // namespace

TDatabaseWagonLog::TDatabaseWagonLog(std::unique_ptr<TLogDatabase> database) : database_(std::move(database)) {}

// The lock covers the whole transaction, including a second run by the database. The mutex is not
// recursive, so `work` must use database_->Run and must not call a method that comes back here.
// Only TWagonLogError is reworded, as in "listing wagons in <name>: <cause>"; other exceptions
// pass unchanged.
void TDatabaseWagonLog::InTransaction(TAccess access, const char* doing, const std::function<void()>& work)
{
    std::lock_guard lock(mutex_);
    try {
        database_->InTransaction(access, work);
    } catch (const TWagonLogError& error) {
        throw TWagonLogError(std::string(doing) + " in " + database_->Name() + ": " + error.what());
    }
}

std::int64_t TDatabaseWagonLog::Add(const TNewWagon& wagon)
{
    CheckNewWagon(wagon);
    // Taken once outside the transaction, so a second run stores the same time.
    const TLogTime logged = Now();
    std::int64_t id = 0;
    InTransaction(TAccess::Write, "logging a wagon", [&] {
        const std::int64_t revision = NextRevision(*database_);
        // Candidates need the id the database assigns, so the wagon goes in first. If a candidate
        // then fails, the rollback takes back the wagon and the counter's step too.
        id = CellInt(FirstCell(database_->Run(
            "INSERT INTO wagons (revision, logged, source, number, confidence, frames, frames_read, frames_agreeing,"
            " first_name, first_index, first_time, last_name, last_index, last_time, crop)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) RETURNING id",
            {Int(revision), Int(logged), Text(wagon.Source), Text(wagon.Number), Int(wagon.Confidence),
             Int(wagon.Frames), Int(wagon.FramesRead), Int(wagon.FramesAgreeing), Text(wagon.First.Name),
             Int(wagon.First.Index), Int(wagon.First.Time), Text(wagon.Last.Name), Int(wagon.Last.Index),
             Int(wagon.Last.Time), Bytes(wagon.Crop)})));
        for (std::size_t rank = 0; rank < wagon.Candidates.size(); ++rank) {
            const TLoggedCandidate& candidate = wagon.Candidates[rank];
            database_->Run("INSERT INTO candidates (wagon, rank, text, weight, frames) VALUES ($1, $2, $3, $4, $5)",
                           {Int(id), Int(static_cast<std::int64_t>(rank)), Text(candidate.Text), candidate.Weight,
                            Int(candidate.Frames)});
        }
    });
    return id;
}

// Conditions that are set are joined with AND. With Since and NumberPrefix set, Since becomes $1,
// the prefix $2 and the limit $3.
std::vector<TLoggedWagon> TDatabaseWagonLog::List(const TWagonQuery& query)
{
    CheckQuery(query);
    TSelection selection;
    std::vector<std::string> conditions;
    if (query.Since)
        conditions.push_back("w.last_time >= " + selection.Parameter(Int(*query.Since)));
    if (!query.NumberPrefix.empty()) {
        // One placeholder serves twice, for the length and for the comparison: prefix "52" keeps
        // numbers whose first two characters are "52". coalesce makes a corrected number count in
        // place of the one read.
        const std::string prefix = selection.Parameter(Text(query.NumberPrefix));
        conditions.push_back("substr(coalesce(c.number, w.number), 1, length(" + prefix + ")) = " + prefix);
    }
    // DoubtfulBelow only widens UnreadOnly, from empty numbers to those of low confidence as well;
    // on its own it adds no condition. The parentheses keep the OR from escaping the AND with the
    // other conditions. A corrected wagon is left out either way.
    if (query.UnreadOnly && query.DoubtfulBelow)
        conditions.push_back("w.correction IS NULL AND (w.number = '' OR w.confidence < " +
                             selection.Parameter(Int(*query.DoubtfulBelow)) + ")");
    else if (query.UnreadOnly)
        conditions.push_back("w.number = '' AND w.correction IS NULL");
    // Together with the descending order this pages backwards: pass the smallest id already
    // received to get the next older wagons.
    if (query.Before)
        conditions.push_back("w.id < " + selection.Parameter(Int(*query.Before)));
    for (const std::string& condition : conditions)
        selection.Where += (selection.Where.empty() ? " WHERE " : " AND ") + condition;
    selection.Order = " ORDER BY w.id DESC LIMIT " + selection.Parameter(Int(ListedLimit(query.Limit)));

    std::vector<TLoggedWagon> wagons;
    // Assigned as a whole, so a second run replaces the first one's result. Crops are left out;
    // Get or Crop fetches them.
    InTransaction(TAccess::Read, "listing wagons",
                  [&] { wagons = SelectedWagons(*database_, selection, false); });
    return wagons;
}

// Looks the wagon up through the same selection as a listing, but with its crop; an unknown id
// selects nothing and gives nullopt.
std::optional<TLoggedWagon> TDatabaseWagonLog::Get(std::int64_t id)
{
    TSelection selection;
    selection.Where = " WHERE w.id = " + selection.Parameter(Int(id));
    std::vector<TLoggedWagon> wagons;
    InTransaction(TAccess::Read, "reading a wagon", [&] { wagons = SelectedWagons(*database_, selection, true); });
    if (wagons.empty())
        return std::nullopt;
    return std::move(wagons.front());
}

// An unknown id and a wagon stored without a crop both give nullopt; HasCrop tells them apart on a
// wagon already read.
std::optional<std::vector<unsigned char>> TDatabaseWagonLog::Crop(std::int64_t id)
{
    std::string crop;
    InTransaction(TAccess::Read, "reading a wagon's crop", [&] {
        const TSqlRows rows = database_->Run("SELECT crop FROM wagons WHERE id = $1", {Int(id)});
        crop = rows.empty() ? std::string() : CellText(FirstCell(rows));
    });
    if (crop.empty())
        return std::nullopt;
    return std::vector<unsigned char>(crop.begin(), crop.end());
}

// Each correction is a new row and the wagon is pointed at the latest, so earlier ones stay in the
// table. Returns false for an unknown id.
bool TDatabaseWagonLog::Correct(std::int64_t id, const TCorrection& correction)
{
    CheckCorrection(correction);
    bool found = false;
    InTransaction(TAccess::Write, "correcting a wagon", [&] {
        // Wagons are never removed, so one seen here is still there below.
        found = !database_->Run("SELECT id FROM wagons WHERE id = $1", {Int(id)}).empty();
        if (!found)
            return;
        // Drawn only once the wagon is found, so an unknown id does not move the counter. The
        // correction and the wagon get the same revision, which makes the wagon show up in Changes
        // again.
        const std::int64_t revision = NextRevision(*database_);
        const std::int64_t correctionId = CellInt(FirstCell(database_->Run(
            "INSERT INTO corrections (wagon, number, override, time, revision)"
            " VALUES ($1, $2, $3, $4, $5) RETURNING id",
            {Int(id), Text(correction.Number), correction.Override, Int(correction.Time), Int(revision)})));
        database_->Run("UPDATE wagons SET revision = $1, correction = $2 WHERE id = $3",
                       {Int(revision), Int(correctionId), Int(id)});
    });
    return found;
}

// Gives wagons in their current state, not a history. A wagon added at revision 5 and corrected at
// 9 appears once, at 9, for a caller asking after 6. To continue past the limit, pass the last
// wagon's revision.
std::vector<TLoggedWagon> TDatabaseWagonLog::Changes(std::int64_t revision, std::size_t limit)
{
    TSelection selection;
    selection.Where = " WHERE w.revision > " + selection.Parameter(Int(revision));
    selection.Order = " ORDER BY w.revision LIMIT " + selection.Parameter(Int(ListedLimit(limit)));
    std::vector<TLoggedWagon> wagons;
    InTransaction(TAccess::Read, "reading the log's changes",
                  [&] { wagons = SelectedWagons(*database_, selection, false); });
    return wagons;
}

// Goes through the shared reading, which calls ReadLatestRevision without holding its own mutex,
// so waiting callers do not block the database lock.
std::int64_t TDatabaseWagonLog::LatestRevision()
{
    return latestRevision_.Get();
}

std::int64_t TDatabaseWagonLog::ReadLatestRevision()
{
    std::int64_t revision = 0;
    InTransaction(TAccess::Read, "reading the log's revision",
                  [&] { revision = CellInt(FirstCell(database_->Run("SELECT value FROM log_revision"))); });
    return revision;
}

// Events draw no revision, so they neither move LatestRevision nor appear in Changes.
void TDatabaseWagonLog::Note(const TWatchEvent& event)
{
    CheckEvent(event);
    InTransaction(TAccess::Write, "noting an event", [&] {
        database_->Run("INSERT INTO events (time, source, kind, message) VALUES ($1, $2, $3, $4)",
                       {Int(event.Time), Text(event.Source), Text(event.Kind), Text(event.Message)});
    });
}

std::vector<TWatchEvent> TDatabaseWagonLog::Events(std::size_t limit)
{
    std::vector<TWatchEvent> events;
    InTransaction(TAccess::Read, "reading events", [&] {
        // A second run after a lost connection would otherwise append to the rows the first had
        // already gathered.
        events.clear();
        const TSqlRows rows = database_->Run("SELECT time, source, kind, message FROM events ORDER BY id DESC LIMIT $1",
                                             {Int(ListedLimit(limit))});
        for (const TSqlRow& row : rows) {
            if (row.size() != 4)
                throw TWagonLogError("the database gave an event of " + std::to_string(row.size()) + " columns");
            events.push_back({CellInt(row[0]), CellText(row[1]), CellText(row[2]), CellText(row[3])});
        }
    });
    return events;
}
