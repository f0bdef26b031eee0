// What only a SQLite log meets: a path to something else, and a writer killed mid-write.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "LogTestSupport.h"
#include "log/WagonLog.h"

namespace {

namespace fs = std::filesystem;

// Every file under a folder with its bytes; a folder as "<folder>".
std::map<std::string, std::string> Contents(const std::string& folder)
{
    // Keyed by path, so two snapshots compare equal only when no entry was added, removed or
    // changed between them.
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        contents[entry.path().string()] =
            entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the caller opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives "ok" for a sound database, SQLite's findings run together otherwise, and an empty string
// when the file cannot be opened. It opens read-only, so that the check cannot alter what it looks
// at.
std::string IntegrityCheck(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        sqlite3_exec(
            db, "PRAGMA integrity_check",
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] ? values[0] : "null";
                return 0;
            },
            &result, nullptr);
    sqlite3_close(db);
    return result;
}

TEST(SqliteWagonLog, RefusesWhatIsNotALogAndLeavesItAsItWas)
{
    struct TCase {
        const char* Name;
        std::function<void(const std::string&)> Make;
        const char* Said;
    };
    const TCase cases[] = {
        {"a text file", [](const std::string& path) { WriteFile(path, "wagons seen today:\n58195124\n"); },
         "not a database"},
        {"bytes of no database",
         [](const std::string& path) {
             std::string bytes;
             // 131 and 251 have no common factor, so the values run through 0..250 before
             // repeating: 0, 131, 11 and so on, which is not how a SQLite header begins.
             for (int b = 0; b < 9000; ++b)
                 bytes += static_cast<char>(b * 131 % 251);
             WriteFile(path, bytes);
         },
         "not a database"},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "not a regular file"},
        {"another program's database",
         [](const std::string& path) {
             ASSERT_EQ(SqliteSql(path, "CREATE TABLE customers (name TEXT); INSERT INTO customers VALUES ('Ada')"), "");
         },
         "not a wagon log"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLogTestFolder folder;
        const std::string path = folder.Path("wagons.db");
        c.Make(path);
        // Taken after the case is made and compared after the refusal, so that a journal or table
        // left by the attempt would show.
        const auto before = Contents(folder.Path(""));
        try {
            OpenWagonLog(path);
            ADD_FAILURE() << "opened";
        } catch (const TWagonLogError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.Said), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
        EXPECT_EQ(Contents(folder.Path("")), before);
    }
}

TEST(SqliteWagonLog, RefusesAFileInAFolderThatIsNotThere)
{
    const TLogTestFolder folder;
    EXPECT_THROW(OpenWagonLog(folder.Path("gone/wagons.db")), TWagonLogError);
    EXPECT_FALSE(fs::exists(folder.Path("gone")));
}

// An empty file is what `touch` makes for a log to come, and SQLite's empty database.
TEST(SqliteWagonLog, MakesAnEmptyFileALog)
{
    const TLogTestFolder folder;
    const std::string path = folder.Path("wagons.db");
    WriteFile(path, "");
    // Each log here lives for one statement, so the second must find the wagon in the file.
    const std::int64_t id = OpenWagonLog(path)->Add(TestWagon(1));
    ExpectSameWagon(TestWagon(1), *OpenWagonLog(path)->Get(id), true);
}

// SQLite may take a name that starts with "file:" for a URI, and a URI for a database
// in memory, whose wagons would be gone on closing.
TEST(SqliteWagonLog, TakesANameThatLooksLikeAUriForAFile)
{
    const TLogTestFolder folder;
    const fs::path here = fs::current_path();
    // The name has to begin with "file:", so it is relative and the test moves into its folder;
    // the old working folder is restored at the end.
    fs::current_path(folder.Path(""));
    const std::string name = "file:wagons.db?mode=memory";
    const std::int64_t id = OpenWagonLog(name)->Add(TestWagon(1));
    // The first log is closed by now: a database in memory would have no such wagon.
    EXPECT_TRUE(OpenWagonLog(name)->Get(id));
    EXPECT_TRUE(fs::is_regular_file(name));
    fs::current_path(here);
}

TEST(SqliteWagonLog, SurvivesAWriterKilledWhileAdding)
{
    const TLogTestFolder folder;
    const std::string path = folder.Path("wagons.db");
    // Made and closed before the fork: the writer then opens a log that exists, and no SQLite
    // connection crosses into the child.
    OpenWagonLog(path);
    int added[2];
    ASSERT_EQ(::pipe(added), 0);
    const pid_t writer = ::fork();
    // The child leaves through _exit or the kill, so it never runs the parent's remaining checks
    // or removes the shared folder.
    if (writer == 0) {
        ::close(added[0]);
        try {
            const auto log = OpenWagonLog(path);
            for (int k = 1;; ++k) {
                log->Add(TestWagon(k));
                // The sign follows Add, so each one read stands for a wagon already added.
                if (::write(added[1], "+", 1) != 1)
                    ::_exit(1);
            }
        } catch (...) {
            ::_exit(2);
        }
    }
    ::close(added[1]);
    constexpr int Seen = 40;
    int seen = 0;
    char sign = 0;
    // read gives 0 once no write end is open, which is why the parent closed its own: a writer
    // that died ends the loop instead of hanging it.
    while (seen < Seen && ::read(added[0], &sign, 1) == 1)
        ++seen;
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::close(added[0]);
    ASSERT_EQ(seen, Seen) << "the writer stopped on its own";
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto log = OpenWagonLog(path);
    EXPECT_EQ(IntegrityCheck(path), "ok");
    std::vector<TLoggedWagon> all;
    TWagonQuery page;
    for (std::vector<TLoggedWagon> got; !(got = log->List(page)).empty(); page.Before = got.back().Id)
        all.insert(all.end(), got.begin(), got.end());
    // The writer may have added more between its fortieth sign and the kill.
    ASSERT_GE(all.size(), static_cast<std::size_t>(Seen));
    // One writer: its k-th wagon is the log's k-th, every one of them whole.
    for (std::size_t place = 0; place < all.size(); ++place) {
        // Newest first: of 45 wagons, place 0 holds number 45 and place 44 number 1.
        const std::int64_t k = static_cast<std::int64_t>(all.size() - place);
        SCOPED_TRACE(k);
        ASSERT_EQ(all[place].Id, k);
        ExpectSameWagon(TestWagon(static_cast<int>(k)), *log->Get(k), true);
    }
    log->Add(TestWagon(1));
}

} // namespace
