// The wagon log's behaviour, the same on both stores: a SQLite file in a temporary
// folder, and a database on a PostgreSQL server of the test's own.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "LogTestSupport.h"
#include "ThrowawayPostgres.h"
#include "log/WagonLog.h"

namespace {

// Each TEST_P below runs once for each store, with a fixture of its own and so an empty store: a
// new folder for SQLite, a new database on the shared server for PostgreSQL.
class WagonLogTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "sqlite") {
            target_ = folder_.Path("wagons.db");
        } else {
            database_ = SharedThrowawayPostgres().NewDatabase();
            target_ = SharedThrowawayPostgres().Uri(database_);
        }
    }

    // Every call opens another log on the same store, so a test that calls it twice has two logs
    // sharing one database.
    std::unique_ptr<TWagonLog> Open() const { return OpenWagonLog(target_); }

    // A statement run on the store's database behind the log's back.
    void Sql(const std::string& sql) const
    {
        if (GetParam() != "sqlite") {
            SharedThrowawayPostgres().Sql(database_, sql);
            return;
        }
        // SqliteSql opens a connection of its own and closes it again, so the statement works
        // whether or not a log is open. An assertion may stand here because the method returns
        // void.
        ASSERT_EQ(SqliteSql(target_, sql), "");
    }

    TLogTestFolder folder_;
    // Set for PostgreSQL only, where Sql() needs the database's bare name and not its URI.
    std::string database_;
    // What OpenWagonLog is given: a file's path or a PostgreSQL URI.
    std::string target_;
};

// Keeps the order of the result, so that comparing the ids checks the order along with the choice
// of wagons.
std::vector<std::int64_t> IdsOf(const std::vector<TLoggedWagon>& wagons)
{
    std::vector<std::int64_t> ids;
    for (const TLoggedWagon& wagon : wagons)
        ids.push_back(wagon.Id);
    return ids;
}

TEST_P(WagonLogTest, GivesBackEveryFieldOfAWagon)
{
    const auto log = Open();
    TNewWagon wagon = TestWagon(7);
    // Every third byte is then set to its offset modulo 256, so the crop holds many zero bytes and
    // would come back short if it were handled as text.
    wagon.Crop.assign(70000, 0);  // more than a page of either store
    for (std::size_t b = 0; b < wagon.Crop.size(); b += 3)
        wagon.Crop[b] = static_cast<unsigned char>(b);
    // In milliseconds since the epoch, rounded down, so a wagon logged within the same millisecond
    // still passes the check below.
    const TLogTime before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t id = log->Add(wagon);
    // The sixth test wagon is the bare case: 6 is a multiple of 3, so it has no number and
    // confidence 0, and it is even, so it has no crop.
    const std::int64_t plain = log->Add(TestWagon(6));

    const std::optional<TLoggedWagon> got = log->Get(id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Id, id);
    EXPECT_GT(got->Revision, 0);
    EXPECT_GE(got->Logged, before);
    EXPECT_FALSE(got->Correction);
    ExpectSameWagon(wagon, *got, true);
    EXPECT_EQ(log->Crop(id), wagon.Crop);

    const std::vector<TLoggedWagon> listed = log->List({});
    ASSERT_EQ(IdsOf(listed), (std::vector<std::int64_t>{plain, id}));
    // List leaves the crop's bytes out and tells through HasCrop whether there are any; Get,
    // above, brings them.
    ExpectSameWagon(TestWagon(6), listed[0], false);
    ExpectSameWagon(wagon, listed[1], false);
    EXPECT_EQ(listed[1].Revision, got->Revision);
    // The wagon added later has the higher revision.
    EXPECT_GT(listed[0].Revision, listed[1].Revision);

    // A wagon without a crop, and wagons that are not there.
    EXPECT_FALSE(listed[0].HasCrop);
    EXPECT_FALSE(log->Crop(plain));
    // The id is beyond the last one given out, so no wagon can have it.
    EXPECT_FALSE(log->Get(plain + 100));
    EXPECT_FALSE(log->Crop(plain + 100));
}

TEST_P(WagonLogTest, ListFiltersAndPages)
{
    const auto log = Open();
    // Last frames at 1000, 2000, ... 5000; wagon 3's reader is overruled, wagon 4 was unread.
    const char* numbers[] = {"58195124", "", "31801234", "", "58195125"};
    // id[k] is the wagon made by TestWagon(k + 1), so a higher index means a newer wagon.
    std::vector<std::int64_t> id;
    for (int k = 0; k < 5; ++k) {
        TNewWagon wagon = TestWagon(k + 1);
        // The confidence stays as TestWagon set it: 51, 52, 0, 54, 55. The third wagon thus has a
        // number with confidence 0, and it is its correction that keeps it out of the doubtful
        // ones.
        wagon.Number = numbers[k];
        wagon.Last.Time = 1000 * (k + 1);
        id.push_back(log->Add(wagon));
    }
    // From here the third wagon counts as 58190000 and the fourth, unread until now, as 12345678
    // in the prefix cases.
    ASSERT_TRUE(log->Correct(id[2], {"58190000", false, 1}));
    ASSERT_TRUE(log->Correct(id[3], {"12345678", true, 2}));

    struct TCase {
        const char* Name;
        TWagonQuery Query;
        std::vector<std::int64_t> Expected;
    };
    // Starts from a default query and changes just the fields a case is about. The parameter is
    // auto because each lambda has a type of its own.
    auto query = [](auto change) {
        TWagonQuery q;
        change(q);
        return q;
    };
    // The limits show in the expected ids: Since takes in a last frame at exactly 3000, while
    // Before leaves out the wagon it names, so a page's last id can be passed on as it is. With
    // DoubtfulBelow at 53 the first wagon (51) joins the unread second one, and the fifth (55)
    // does not.
    const TCase cases[] = {
        {"all, newest first", {}, {id[4], id[3], id[2], id[1], id[0]}},
        {"a prefix, the corrected number where there is one",
         query([](TWagonQuery& q) { q.NumberPrefix = "5819"; }), {id[4], id[2], id[0]}},
        {"the reader's number hidden by its correction", query([](TWagonQuery& q) { q.NumberPrefix = "318"; }), {}},
        {"a whole number", query([](TWagonQuery& q) { q.NumberPrefix = "12345678"; }), {id[3]}},
        {"longer than any number", query([](TWagonQuery& q) { q.NumberPrefix = "581951240"; }), {}},
        {"unread and uncorrected", query([](TWagonQuery& q) { q.UnreadOnly = true; }), {id[1]}},
        {"unread, or read less sure, and uncorrected (confidences 51, 52, -, -, 55)",
         query([](TWagonQuery& q) { q.UnreadOnly = true; q.DoubtfulBelow = 53; }), {id[1], id[0]}},
        {"since a last frame", query([](TWagonQuery& q) { q.Since = 3000; }), {id[4], id[3], id[2]}},
        {"a page", query([](TWagonQuery& q) { q.Limit = 2; }), {id[4], id[3]}},
        {"the next page", query([&](TWagonQuery& q) { q.Before = id[3]; q.Limit = 2; }), {id[2], id[1]}},
        {"the last page", query([&](TWagonQuery& q) { q.Before = id[1]; q.Limit = 2; }), {id[0]}},
        {"no rows asked for", query([](TWagonQuery& q) { q.Limit = 0; }), {}},
        {"filters together", query([](TWagonQuery& q) { q.Since = 2000; q.NumberPrefix = "5819"; }), {id[4], id[2]}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IdsOf(log->List(c.Query)), c.Expected);
    }

    // A prefix with anything but digits is refused with an exception, not answered with an empty
    // list. The percent sign would be a wildcard in a LIKE pattern and the quote would end an SQL
    // string.
    for (const char* prefix : {"58a", "5%", "'", " 5"}) {
        SCOPED_TRACE(prefix);
        TWagonQuery q;
        q.NumberPrefix = prefix;
        EXPECT_THROW(log->List(q), TWagonLogError);
    }
}

TEST_P(WagonLogTest, GivesAThousandWagonsAtMost)
{
    const auto log = Open();
    // Three more than the cap, so a list that ignored it would come out longer.
    for (int k = 0; k < 1003; ++k)
        log->Add(TestWagon(2));
    TWagonQuery all;
    // With a 64-bit size_t this does not fit a signed 64-bit integer: converted to one unchecked
    // it becomes -1, which SQLite takes as no limit at all. It has to be brought down to the cap
    // first.
    all.Limit = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(log->List(all).size(), 1000u);
    EXPECT_EQ(log->Changes(0, std::numeric_limits<std::size_t>::max()).size(), 1000u);
}

TEST_P(WagonLogTest, KeepsCorrectionsBesideTheReadersNumber)
{
    const auto log = Open();
    const std::int64_t id = log->Add(TestWagon(1));
    const std::int64_t logged = log->Get(id)->Revision;

    ASSERT_TRUE(log->Correct(id, {"58195125", false, 100}));
    // The second correction replaces the first: number, override and time are all the later one's.
    ASSERT_TRUE(log->Correct(id, {"58195133", true, 200}));
    const std::optional<TLoggedWagon> got = log->Get(id);
    ASSERT_TRUE(got && got->Correction);
    EXPECT_EQ(got->Correction->Number, "58195133");
    EXPECT_TRUE(got->Correction->Override);
    EXPECT_EQ(got->Correction->Time, 200);
    // A correction gives the wagon a new revision, which is how a reader of Changes learns of it.
    EXPECT_GT(got->Revision, logged);
    ExpectSameWagon(TestWagon(1), *got, true);  // the reader's number as it was

    // Correcting a wagon that is not there returns false, makes no wagon, and leaves the others'
    // revisions alone.
    EXPECT_FALSE(log->Correct(id + 1, {"58195125", false, 300}));
    EXPECT_FALSE(log->Get(id + 1));
    EXPECT_EQ(log->Get(id)->Revision, got->Revision);
}

TEST_P(WagonLogTest, ChangesGiveEachNewAndCorrectedWagonOnceInOrder)
{
    const auto log = Open();
    const std::int64_t first = log->Add(TestWagon(1));
    const std::int64_t second = log->Add(TestWagon(2));
    const std::int64_t third = log->Add(TestWagon(3));
    ASSERT_TRUE(log->Correct(first, {"58195125", false, 1}));

    const std::vector<TLoggedWagon> all = log->Changes(0, 100);
    // The correction moved the first wagon behind the third. It comes once, at its latest
    // revision, and not a second time at the place where it was added.
    ASSERT_EQ(IdsOf(all), (std::vector<std::int64_t>{second, third, first}));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto& a, const auto& b) { return a.Revision < b.Revision; }));
    EXPECT_TRUE(all.back().Correction);
    ExpectSameWagon(TestWagon(3), all[1], false);

    // A reader polling a page at a time sees the same, each once.
    std::vector<std::int64_t> polled;
    std::int64_t seen = 0;
    // Each page starts after the last revision of the one before. Here the pages hold two wagons,
    // then one, then none, which ends the loop; seen is left at the newest revision for the check
    // below.
    for (std::vector<TLoggedWagon> page; !(page = log->Changes(seen, 2)).empty(); seen = page.back().Revision)
        for (const TLoggedWagon& wagon : page)
            polled.push_back(wagon.Id);
    EXPECT_EQ(polled, IdsOf(all));

    const std::int64_t fourth = log->Add(TestWagon(4));
    ASSERT_TRUE(log->Correct(second, {"58195133", false, 2}));
    // The second wagon was already polled and comes again, since its correction gave it a revision
    // above seen.
    EXPECT_EQ(IdsOf(log->Changes(seen, 100)), (std::vector<std::int64_t>{fourth, second}));
}

TEST_P(WagonLogTest, LatestRevisionRisesWithEveryWagonAndCorrectionSeenByEveryLog)
{
    // Two logs on one store: what one writes, the other has to see without being opened again.
    const auto watcher = Open();
    const auto service = Open();
    // Zero stands for a log without wagons, which is also where a reader of Changes begins.
    EXPECT_EQ(service->LatestRevision(), 0);
    const std::int64_t id = watcher->Add(TestWagon(1));
    const std::int64_t logged = service->LatestRevision();
    EXPECT_GT(logged, 0);
    EXPECT_EQ(logged, service->Get(id)->Revision);

    ASSERT_TRUE(watcher->Correct(id, {"58195125", false, 1}));
    const std::int64_t corrected = service->LatestRevision();
    EXPECT_GT(corrected, logged);
    EXPECT_EQ(corrected, service->Get(id)->Revision);

    // What changes no wagon leaves it.
    EXPECT_FALSE(watcher->Correct(id + 1, {"58195125", false, 2}));
    watcher->Note({10, "camera-1", "started", ""});
    EXPECT_EQ(service->LatestRevision(), corrected);

    // The same with the roles swapped, so neither log may rely on having made the last change
    // itself.
    const std::int64_t second = service->Add(TestWagon(2));
    EXPECT_EQ(watcher->LatestRevision(), watcher->Get(second)->Revision);
    EXPECT_GT(watcher->LatestRevision(), corrected);
}

// Callers at once share readings of the revision: none may be given one read before its own wagon.
TEST_P(WagonLogTest, LatestRevisionAskedFromManyThreadsAtOnceIsNeverOlderThanTheCallersChange)
{
    const auto log = Open();
    constexpr int Threads = 8;
    constexpr int PerThread = 10;
    // Atomic because all the threads add to it; the assertion waits until they are joined.
    std::atomic<int> older{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int k = 1; k <= PerThread; ++k) {
                const std::int64_t id = log->Add(TestWagon(k));
                // The thread's own wagon sets the lower bound. Others may raise the revision
                // meanwhile, so a later reading may be higher but not lower.
                const std::int64_t logged = log->Get(id)->Revision;
                // Asking several times in a row makes it likelier that calls from different
                // threads overlap.
                for (int ask = 0; ask < 5; ++ask)
                    older += log->LatestRevision() < logged;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(older, 0);
    // Each of the 80 wagons raised the revision by exactly one, so no two threads were given the
    // same one and none was skipped.
    EXPECT_EQ(log->LatestRevision(), Threads * PerThread);
}

TEST_P(WagonLogTest, GivesEventsNewestFirst)
{
    const auto log = Open();
    const TWatchEvent events[] = {{10, "camera-1", "started", ""},
                                  {20, "camera-1", "dropped", "no frame for 5 s"},
                                  {30, "camera-1", "reconnected", "after 2 tries"}};
    for (const TWatchEvent& event : events)
        log->Note(event);
    const std::vector<TWatchEvent> got = log->Events(2);
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Newest first: got[0] is events[2] and got[1] is events[1]; the limit of two drops the
        // oldest.
        const TWatchEvent& expected = events[2 - k];
        EXPECT_EQ(got[k].Time, expected.Time);
        EXPECT_EQ(got[k].Source, expected.Source);
        EXPECT_EQ(got[k].Kind, expected.Kind);
        EXPECT_EQ(got[k].Message, expected.Message);
    }
    EXPECT_EQ(log->Events(100).size(), 3u);
}

TEST_P(WagonLogTest, KeepsStrangeTextsAsGiven)
{
    const auto log = Open();
    // Each text would break some careless way of storing it: quotes and placeholders in pasted
    // SQL, a NUL in C strings and PostgreSQL's text type, bytes that are not UTF-8 in a checked
    // encoding. The NUL text is given its length, 12, because the constructor would otherwise stop
    // at the NUL.
    const std::string texts[] = {
        "it's \"quoted\"",
        "'; DROP TABLE wagons; --",
        "$1 ?1 :name @name %_\\",
        "Zürich → Praha, 東京 🚂",
        std::string("a NUL\0inside", 12),
        "\xff\xfe not UTF-8 \xc3",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TNewWagon wagon = TestWagon(5);
        // The number is not checked for digits on adding: it has to come back byte for byte like a
        // name.
        wagon.Source = wagon.Number = wagon.First.Name = wagon.Last.Name = text;
        wagon.Candidates = {{text, 1, 1}};
        const std::int64_t id = log->Add(wagon);
        ExpectSameWagon(wagon, *log->Get(id), true);
        ASSERT_TRUE(log->Correct(id, {text, false, 1}));
        EXPECT_EQ(log->Get(id)->Correction->Number, text);
        log->Note({1, text, text, text});
        // All these events have the time 1, so the newest is the one noted last and not the one
        // with the highest time.
        const TWatchEvent event = log->Events(1).at(0);
        EXPECT_EQ(event.Source, text);
        EXPECT_EQ(event.Kind, text);
        EXPECT_EQ(event.Message, text);
    }
    EXPECT_EQ(log->List({}).size(), std::size(texts));
}

TEST_P(WagonLogTest, RefusesWhatItCannotKeepAndWritesNothing)
{
    struct TCase {
        const char* Name;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*Change)(TNewWagon&);
        bool Kept;
    };
    // The limits are tried from both sides where a kept case is given: 4096 bytes of text, 16
    // candidates and a crop of 8 MiB are still taken, and one more of each is refused. A weight
    // must be finite.
    const TCase cases[] = {
        {"a source of 4096 bytes", [](TNewWagon& w) { w.Source.assign(4096, 's'); }, true},
        {"a source of 4097 bytes", [](TNewWagon& w) { w.Source.assign(4097, 's'); }, false},
        {"a first frame's name of 4097 bytes", [](TNewWagon& w) { w.First.Name.assign(4097, 'f'); }, false},
        {"a last frame's name of 4097 bytes", [](TNewWagon& w) { w.Last.Name.assign(4097, 'l'); }, false},
        {"a number of 4097 bytes", [](TNewWagon& w) { w.Number.assign(4097, '1'); }, false},
        {"a candidate of 4097 bytes", [](TNewWagon& w) { w.Candidates = {{std::string(4097, '1'), 1, 1}}; }, false},
        {"16 candidates", [](TNewWagon& w) { w.Candidates.assign(16, {"58195124", 1, 1}); }, true},
        {"17 candidates", [](TNewWagon& w) { w.Candidates.assign(17, {"58195124", 1, 1}); }, false},
        {"a weight that is not a number",
         [](TNewWagon& w) { w.Candidates = {{"58195124", std::nan(""), 1}}; }, false},
        {"an infinite weight",
         [](TNewWagon& w) { w.Candidates = {{"58195124", std::numeric_limits<double>::infinity(), 1}}; }, false},
        {"a crop of 8 MiB", [](TNewWagon& w) { w.Crop.assign(8u << 20, 0x5a); }, true},
        {"a crop over 8 MiB", [](TNewWagon& w) { w.Crop.assign((8u << 20) + 1, 0x5a); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto log = Open();
        TNewWagon wagon = TestWagon(1);
        c.Change(wagon);
        // The cases share one store, so wagons kept by earlier ones are still there; a refusal is
        // judged by the count not changing.
        const std::size_t before = log->List({}).size();
        if (c.Kept) {
            ExpectSameWagon(wagon, *log->Get(log->Add(wagon)), true);
        } else {
            EXPECT_THROW(log->Add(wagon), TWagonLogError);
            EXPECT_EQ(log->List({}).size(), before);
        }
    }
    const auto log = Open();
    EXPECT_THROW(log->Correct(log->Add(TestWagon(2)), {std::string(4097, '1'), false, 1}), TWagonLogError);
    // The newest wagon is the one just added for the correction: it stays, without the correction
    // that was refused.
    EXPECT_FALSE(log->List({}).at(0).Correction);
    EXPECT_THROW(log->Note({1, "camera", "bad-frame", std::string(4097, 'm')}), TWagonLogError);
    // No other event was noted in this test, so an empty list means the refused one left nothing
    // behind.
    EXPECT_TRUE(log->Events(10).empty());
}

TEST_P(WagonLogTest, ReopenedLogKeepsItsWagons)
{
    std::int64_t first = 0;
    std::int64_t revision = 0;
    {
        // This log closes at the end of the block, so what is checked after it comes from the
        // store and not from the log's memory.
        const auto log = Open();
        first = log->Add(TestWagon(1));
        ASSERT_TRUE(log->Correct(first, {"58195125", false, 1}));
        revision = log->Get(first)->Revision;
        log->Note({1, "camera-1", "stopped", ""});
    }
    const auto log = Open();
    const std::optional<TLoggedWagon> got = log->Get(first);
    ASSERT_TRUE(got && got->Correction);
    ExpectSameWagon(TestWagon(1), *got, true);
    EXPECT_EQ(log->Events(10).size(), 1u);
    const std::int64_t second = log->Add(TestWagon(2));
    // Ids and revisions go on from where the closed log stopped. Had the revision started over, a
    // reader of Changes that remembers the last one it saw would miss the new wagon.
    EXPECT_GT(second, first);
    EXPECT_GT(log->Get(second)->Revision, revision);
}

TEST_P(WagonLogTest, TakesWagonsFromTwoThreadsAtOnce)
{
    const auto log = Open();
    constexpr int PerThread = 40;
    // The other thread adds wagons 1..40 and this one 41..80 through the same log, so each wagon
    // can be told by its k.
    auto add = [&](int from) {
        for (int k = from; k < from + PerThread; ++k)
            log->Add(TestWagon(k));
    };
    std::thread other(add, 1);
    add(1 + PerThread);
    other.join();

    const std::vector<TLoggedWagon> changes = log->Changes(0, 1000);
    ASSERT_EQ(changes.size(), 2u * PerThread);
    std::set<std::int64_t> wagonsByIndex;
    for (const TLoggedWagon& wagon : changes) {
        // TestWagon sets the first frame's index to 10 * k, so an index of 800 leads back to wagon
        // 80, and the stored wagon can be compared with a fresh copy.
        const int k = static_cast<int>(wagon.Wagon.First.Index / 10);
        ExpectSameWagon(TestWagon(k), *log->Get(wagon.Id), true);
        wagonsByIndex.insert(k);
    }
    // 80 rows with 80 different k: none was lost and none written twice.
    EXPECT_EQ(wagonsByIndex.size(), 2u * PerThread);
}

TEST_P(WagonLogTest, SharesADatabaseBetweenTwoLogs)
{
    const auto watcher = Open();
    const auto service = Open();
    const std::int64_t first = watcher->Add(TestWagon(1));
    ExpectSameWagon(TestWagon(1), *service->Get(first), true);
    ASSERT_TRUE(service->Correct(first, {"58195125", false, 1}));
    const std::int64_t second = watcher->Add(TestWagon(2));
    // The watcher sees the correction made through the other log.
    EXPECT_EQ(watcher->Get(first)->Correction->Number, "58195125");

    // One counter behind both: the correction before the second wagon.
    EXPECT_EQ(IdsOf(service->Changes(0, 10)), (std::vector<std::int64_t>{first, second}));

    // Two logs now write at once, each on its own connection; a writer that finds the database
    // busy has to wait and not fail.
    std::thread other([&] {
        for (int k = 0; k < 20; ++k)
            watcher->Add(TestWagon(3));
    });
    for (int k = 0; k < 20; ++k)
        service->Add(TestWagon(4));
    other.join();
    const std::vector<TLoggedWagon> changes = watcher->Changes(0, 1000);
    // The two wagons from before and 20 from each thread.
    EXPECT_EQ(changes.size(), 42u);
    EXPECT_TRUE(std::is_sorted(changes.begin(), changes.end(),
                               [](const auto& a, const auto& b) { return a.Revision <= b.Revision; }));
}

// Threads stand in for the processes: each opens a log of its own on a store that has no tables
// yet, so they compete to create them, and every one must still succeed.
TEST_P(WagonLogTest, OpensANewDatabaseFromManyProcessesAtOnce)
{
    constexpr int Openers = 6;
    std::vector<std::thread> threads;
    // Sized before the threads start, and each writes to its own element only, so no lock is
    // needed. The messages are compared here, after the join, and an empty one means success.
    std::vector<std::string> errors(Openers);
    for (int k = 0; k < Openers; ++k)
        threads.emplace_back([&, k] {
            try {
                Open()->Add(TestWagon(k + 1));
            } catch (const TWagonLogError& error) {
                errors[static_cast<std::size_t>(k)] = error.what();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& error : errors)
        EXPECT_EQ(error, "");
    EXPECT_EQ(Open()->List({}).size(), static_cast<std::size_t>(Openers));
}

TEST_P(WagonLogTest, RefusesALogOfANewerRailnum)
{
    Open()->Add(TestWagon(1));
    // One above this build's own version, whatever that is, so the test need not change when the
    // schema does.
    Sql("UPDATE schema_version SET version = version + 1");
    try {
        Open();
        // FAIL returns from the test at once, so the steps below run only after a refusal.
        FAIL() << "opened";
    } catch (const TWagonLogError& error) {
        EXPECT_NE(std::string(error.what()).find("made by a newer railnum"), std::string::npos) << error.what();
    }
    // Left as it was: a newer build still finds its wagon.
    Sql("UPDATE schema_version SET version = version - 1");
    // The wagon is still listed, so the refused opening neither cleared the tables nor made them
    // anew.
    EXPECT_EQ(Open()->List({}).size(), 1u);
}

TEST_P(WagonLogTest, RefusesTheDatabaseOfAnotherProgram)
{
    // Run before any log is opened, so the database holds this table and nothing of a log's.
    Sql("CREATE TABLE customers (name TEXT)");
    Sql("INSERT INTO customers (name) VALUES ('Ada')");
    try {
        Open();
        FAIL() << "opened";
    } catch (const TWagonLogError& error) {
        EXPECT_NE(std::string(error.what()).find("not a wagon log"), std::string::npos) << error.what();
    }
    // Without that table the database is empty, and an empty database becomes a log.
    Sql("DROP TABLE customers");
    EXPECT_TRUE(Open()->List({}).empty());
}

// The parameter itself ends the test's name, as in Stores/WagonLogTest.ListFiltersAndPages/sqlite.
// A new store's parameter must therefore be made of letters, digits and underscores, and SetUp
// takes any value but "sqlite" for PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Stores, WagonLogTest, testing::Values("sqlite", "postgres"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(WagonLogTarget, TellsPostgresFromSqlite)
{
    // What counts is a lower-case scheme with its "://" at the very start. Anything else is a
    // file's name, even with the scheme further in, in capitals or without the slashes.
    const std::pair<const char*, bool> targets[] = {
        {"postgresql://host/db", true}, {"postgres:///db?host=/tmp", true}, {"wagons.db", false},
        {"/var/lib/railnum/postgresql://x", false}, {"POSTGRESQL://host", false}, {"postgresql:", false},
    };
    for (const auto& [target, postgres] : targets)
        EXPECT_EQ(IsPostgresTarget(target), postgres) << target;
}

TEST(WagonLogTarget, RefusesWhereThereIsNoLog)
{
    // The host is a socket folder that does not exist, so the connection fails at once without
    // waiting for a network.
    for (const char* target : {"", "postgresql:///nothing?host=/nonexistent&port=1"}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(OpenWagonLog(target), TWagonLogError);
    }
}

TEST(PostgresWagonLog, ConnectsAgainAfterLosingTheConnection)
{
    TThrowawayPostgres& server = SharedThrowawayPostgres();
    const std::string database = server.NewDatabase();
    const auto log = OpenWagonLog(server.Uri(database));
    log->Add(TestWagon(1));
    // Ends every other session on this database, the log's among them; its own is left out so that
    // the statement can finish.
    server.Sql(database, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                         " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    // The same log object has to notice the lost connection and open another one. The count below
    // also shows that the wagon was not added twice on the way.
    log->Add(TestWagon(2));
    EXPECT_EQ(log->List({}).size(), 2u);
}

} // namespace
