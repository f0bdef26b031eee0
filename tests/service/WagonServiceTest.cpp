#include "service/WagonService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "AnswerCache.h"
#include "ThrowawayPostgres.h"
#include "log/WagonLog.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How long a test waits for what must come before it fails; never a measure of speed.
constexpr std::chrono::seconds Patience{20};

const std::string Token = "pass-7f3a9";
const std::string PngMagic = "\x89PNG\r\n\x1a\n";
// The explicit length of 16 keeps the zero byte and the text after it, which a plain C string
// would lose. A posted body cut at a zero byte would therefore fail the comparison with what the
// reader received.
const std::string FrameBody = PngMagic + std::string("frame bytes\0more", 16);
const std::string FrameReply = R"({"file":"posted frame","number":"58195124"})";

// 58195124 and 31800014 are wagon numbers (their check digits hold); 58195125's fails.
TNewWagon Wagon(const std::string& number, std::int32_t confidence, TLogTime lastTime, bool withCrop = false)
{
    // An empty number makes an unread wagon: no frames read, none agreeing and no candidates. The
    // counts fit together: frames 120 to 128 are the 9 frames, and the candidates' 6 and 1 frames
    // add up to the 7 read.
    TNewWagon wagon;
    // The quotes and the comma are there for the CSV export, which has to quote the field and
    // double its quotes, and for JSON, which has to escape them.
    wagon.Source = "camera \"north\", track 2";
    wagon.Number = number;
    wagon.Confidence = confidence;
    wagon.Frames = 9;
    wagon.FramesRead = number.empty() ? 0 : 7;
    wagon.FramesAgreeing = number.empty() ? 0 : 6;
    if (!number.empty())
        wagon.Candidates = {{number, 512.5, 6}, {"58195125", 40.25, 1}};
    wagon.First = {"wagons.avi#120", 120, lastTime - 320};
    wagon.Last = {"wagons.avi#128", 128, lastTime};
    // Zero bytes and a 255 in the crop show up any step that treats it as text.
    if (withCrop)
        wagon.Crop = {0x89, 'P', 'N', 'G', 0, 1, 2, 0, 255};
    return wagon;
}

// 2026-12-19T22:39:58.320Z.
constexpr TLogTime SomeTime = 1797719998320;

// A log in a store of the suite's parameter: a SQLite file in a fresh folder, or a new
// database on the test program's own PostgreSQL server.
class TTestLog {
public:
    // The value "postgres" picks the server; any other value gives a SQLite file. Either way the
    // store starts empty, so tests can count on the wagons they add being the only ones.
    explicit TTestLog(const std::string& store)
    {
        if (store == "postgres") {
            TThrowawayPostgres& server = SharedThrowawayPostgres();
            Target = server.Uri(server.NewDatabase());
        } else {
            // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
            // the string has to outlive the call.
            std::string pattern = (fs::temp_directory_path() / "railnum-service-XXXXXX").string();
            folder_ = mkdtemp(pattern.data());
            Target = (fs::path(folder_) / "wagons.db").string();
        }
        Log = OpenWagonLog(Target);
    }
    ~TTestLog()
    {
        // The log is closed before its folder is removed, so that the database file is not deleted
        // while still open. With PostgreSQL the folder name is empty and nothing is removed.
        Log.reset();
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    std::string Target;  // where another log on the same store opens: another process's
    std::unique_ptr<TWagonLog> Log;

private:
    std::string folder_;
};

// The service on a free loopback port, answering on a thread of its own until destroyed.
class TRunningService {
public:
    // The reader callback captures this object, so the object must stay where it was built; its
    // mutex already rules out copying and moving.
    TRunningService(TWagonLog& log, TServeOptions options)
        : service_(log, [this](const std::string& body) { return Read(body); }, std::move(options))
    {
        // Binding happens here and not on the new thread, for two reasons: the port is known once
        // the constructor returns, and a failure to bind is thrown to the test instead of ending
        // the program from another thread.
        service_.Bind();
        thread_ = std::thread([this] { service_.Run(); });
    }
    ~TRunningService()
    {
        // Stopping makes Run return, which the join waits for. Destroying a thread that is still
        // joinable would terminate the program.
        service_.Stop();
        thread_.join();
    }

    int Port() const { return service_.Port(); }
    httplib::Client Client() const
    {
        // Each call makes a new client with its own connection, so a connection that one request
        // spoils does not affect the next. The long read timeout turns a missing answer into a
        // failed result rather than a hang.
        httplib::Client client("127.0.0.1", Port());
        client.set_read_timeout(Patience.count());
        return client;
    }
    std::vector<std::string> FramesRead()
    {
        // The list is copied under the lock because a service thread may be adding a frame at the
        // same moment.
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    TFrameReadReply Read(const std::string& body)
    {
        // Runs on a thread of the service, hence the lock. The body is recorded whole, so tests
        // can tell both whether a request reached the reader and whether it arrived unchanged.
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(body);
        return {200, FrameReply};
    }

    // The mutex and the list are declared before the service so that they are destroyed after it:
    // the service's callback uses both.
    std::mutex mutex_;
    std::vector<std::string> frames_;
    TWagonService service_;
    std::thread thread_;
};

TServeOptions TestOptions()
{
    // Port 0 asks the system for a free port, so several services can run side by side. The read
    // timeout of one second is far below Patience, so a stalled client is cut off well before a
    // test gives up. The short heartbeat matters to TEventReader, which can end its stream only
    // when some data arrives.
    TServeOptions options;
    options.Port = 0;
    options.Token = Token;
    options.ReadTimeout = std::chrono::seconds(1);
    options.Threads = 16;
    options.Heartbeat = std::chrono::milliseconds(100);
    return options;
}

json JsonOf(const httplib::Result& result)
{
    // The last argument turns off exceptions: a body that is not JSON gives a discarded value,
    // which is neither an object nor a string, so the checks on it fail with a message. The result
    // must hold an answer, since it is dereferenced unchecked.
    return json::parse(result->body, nullptr, false);
}

// An empty token still sends the header, with nothing after the scheme. That is a different case
// from sending no header at all.
httplib::Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Bytes sent on a connection of its own, and everything the server answered until it
// closed the connection (or `Patience` passed).
std::string RawExchange(int port, const std::string& request)
{
    // A plain socket is used because an HTTP client library would not send the broken, oversized
    // or unfinished requests these tests need.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit applies to each single recv, not to the exchange as a whole; it keeps a server
    // that never closes the connection from hanging the test.
    timeval timeout{Patience.count(), 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    // MSG_NOSIGNAL makes a send to a connection the server has already closed fail with an error
    // instead of killing the test program with SIGPIPE. A failed or partial send skips the
    // reading, so the answer stays empty and StatusOf gives 0.
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(sock, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // The loop ends when the server closes the connection (0) or on a timeout or reset (-1).
        // What had arrived by then is kept and returned.
        for (ssize_t got; (got = recv(sock, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    close(sock);
    return answer;
}

// Takes the three digits of the status line: "HTTP/1.1 413 ..." gives 413. An empty answer or one
// without such a line gives 0, which the tests read as closed without an answer.
int StatusOf(const std::string& rawAnswer)
{
    std::smatch match;
    return std::regex_search(rawAnswer, match, std::regex("^HTTP/1\\.1 (\\d{3})")) ? std::stoi(match[1]) : 0;
}

// An event stream read on a thread of its own, its wagon events gathered as they come.
class TEventReader {
public:
    // One block of the stream. The id comes from its "id: " line and stays 0 if there is none; the
    // wagon is the parsed "data: " line.
    struct TEvent {
        std::int64_t Id = 0;
        json Wagon;
    };

    TEventReader(const TRunningService& service, const std::string& path, httplib::Headers headers = {})
        : client_(service.Client())
    {
        // The thread starts in the constructor's body, once the mutex, the condition and the flags
        // it uses exist. The path and the headers are captured by value because the constructor's
        // arguments may be gone while the stream is still being read.
        thread_ = std::thread([this, path, headers] {
            // Get blocks for as long as the stream lasts and calls this for every piece received.
            // Pieces need not match events, so they are only appended here and split later.
            // Returning false makes the client drop the connection.
            client_.Get(path, headers, [this](const char* data, std::size_t length) {
                std::lock_guard<std::mutex> lock(mutex_);
                text_.append(data, length);
                changed_.notify_all();
                return !stop_;
            });
            std::lock_guard<std::mutex> lock(mutex_);
            // Reached when the stream closes, is refused or cannot connect. Waking the waiters
            // here spares them the rest of Patience when nothing more can come.
            ended_ = true;
            changed_.notify_all();
        });
    }
    ~TEventReader()
    {
        {
            // The lock is released before the join. Held across it, it would block the receiving
            // callback, which needs the same mutex to see the flag, and neither thread could go
            // on.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        // The callback sees the flag when the next piece arrives, so this waits for about one
        // heartbeat on a quiet stream.
        thread_.join();
    }

    // Waits until the stream has begun: from then on, what is logged reaches it.
    bool WaitUntilOpen()
    {
        // An ended stream counts as open if it gave any text before ending. One that ended without
        // a byte, or gave none in time, returns false.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, Patience, [this] { return !text_.empty() || ended_; }) && !text_.empty();
    }

    // The wagon events so far, once there are at least `count` (or Patience has passed).
    std::vector<TEvent> WaitForEvents(std::size_t count)
    {
        // The result may be shorter than asked for, after a timeout or once the stream has ended,
        // and it may be longer. Callers therefore check its size before they index it.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, Patience, [&] { return Events().size() >= count || ended_; });
        return Events();
    }

private:
    std::vector<TEvent> Events() const
    {
        // The caller must hold the mutex. The whole text is parsed again on every call, which
        // keeps no state between calls and is cheap for the few events of a test.
        std::vector<TEvent> events;
        std::size_t at = 0;
        // A blank line ends a block. "id: 4\nevent: wagon\ndata: {}\n\n" gives one event with id
        // 4; without the final blank line it gives none yet, so an event that has arrived in part
        // is never returned.
        for (std::size_t end; (end = text_.find("\n\n", at)) != std::string::npos; at = end + 2) {
            std::istringstream block(text_.substr(at, end - at));
            TEvent event;
            bool isWagon = false;
            for (std::string line; std::getline(block, line);) {
                // rfind with position 0 tests whether the line starts with the prefix; the substr
                // calls then skip its 4 or 6 characters. A second data line would replace the
                // first, so an event's JSON has to fit on one line.
                if (line.rfind("id: ", 0) == 0)
                    event.Id = std::stoll(line.substr(4));
                else if (line == "event: wagon")
                    isWagon = true;
                else if (line.rfind("data: ", 0) == 0)
                    event.Wagon = json::parse(line.substr(6), nullptr, false);
            }
            // Blocks that are not wagon events, such as one sent merely to keep the stream alive,
            // are dropped, so they do not count towards WaitForEvents.
            if (isWagon)
                events.push_back(event);
        }
        return events;
    }

    httplib::Client client_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool stop_ = false;
    bool ended_ = false;
    // Assigned in the constructor's body and joined in the destructor, so it never outlives the
    // client or the text it works on.
    std::thread thread_;
};

class WagonServiceTest : public testing::TestWithParam<std::string> {
protected:
    WagonServiceTest() : store_(GetParam()), log_(*store_.Log), service_(log_, TestOptions()) {}

    // The order of these members matters. The log reference and the service are built from the
    // store, and destruction in reverse stops the service before the log it reads is closed.
    TTestLog store_;
    TWagonLog& log_;
    TRunningService service_;
};

// ---- every path -----------------------------------------------------------------------

TEST_P(WagonServiceTest, AnswersEveryPathAndRefusesWhatItDoesNotTake)
{
    // One wagon has a crop and one has none, so the crop path can be asked for both: the first
    // gives the PNG, the second a 404 although the wagon itself exists.
    const std::int64_t withCrop = log_.Add(Wagon("58195124", 87, SomeTime, true));
    const std::int64_t withoutCrop = log_.Add(Wagon("", 0, SomeTime + 5000));
    const std::string one = std::to_string(withCrop), two = std::to_string(withoutCrop);
    // The cases run in order against one log, and none of them is expected to change it: the
    // DELETE is refused with 405. An empty body means that no Content-Type is sent. Limits are
    // tested on both sides: 1000 is taken, 0 and 1001 are refused.
    struct Case {
        const char* method;
        std::string path;
        int status;
        std::string contentType;  // the start of the Content-Type
        std::string body = "";
    } const cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/app.js", 200, "text/javascript; charset=utf-8"},
        {"GET", "/style.css", 200, "text/css; charset=utf-8"},
        {"GET", "/index.html", 404, "application/json"},
        {"GET", "/api/wagons", 200, "application/json; charset=utf-8"},
        {"GET", "/api/wagons.csv", 200, "text/csv; charset=utf-8"},
        {"GET", "/api/wagons/" + one, 200, "application/json"},
        {"GET", "/api/wagons/" + one + "/crop.png", 200, "image/png"},
        {"GET", "/api/wagons/" + two + "/crop.png", 404, "application/json"},
        {"GET", "/api/wagons/999999", 404, "application/json"},
        {"GET", "/api/wagons/0", 404, "application/json"},
        {"GET", "/api/wagons/99999999999999999999999", 404, "application/json"},
        {"GET", "/api/wagons/abc", 404, "application/json"},
        {"GET", "/api/nothing", 404, "application/json"},
        {"HEAD", "/api/wagons", 200, "application/json"},
        {"POST", "/api/wagons", 405, "application/json"},
        {"DELETE", "/api/wagons/" + one, 405, "application/json"},
        {"PUT", "/api/read", 405, "application/json", FrameBody},
        {"GET", "/api/read", 405, "application/json"},
        {"GET", "/api/wagons/" + one + "/correction", 405, "application/json"},
        {"POST", "/api/read", 200, "application/json", FrameBody},
        {"POST", "/api/read", 400, "application/json"},
        {"POST", "/api/read", 415, "application/json", "GIF89a"},
        // Nothing is read from the file system, however the path climbs.
        {"GET", "/../../etc/passwd", 404, "application/json"},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404, "application/json"},
        {"GET", "/api/wagons/%2e%2e/" + one, 404, "application/json"},
        {"GET", "/web/index.html", 404, "application/json"},
        // Query strings: every value a parameter cannot take.
        {"GET", "/api/wagons?limit=-1", 400, "application/json"},
        {"GET", "/api/wagons?limit=0", 400, "application/json"},
        {"GET", "/api/wagons?limit=1001", 400, "application/json"},
        {"GET", "/api/wagons?limit=99999999999999999999", 400, "application/json"},
        {"GET", "/api/wagons?limit=1&limit=2", 400, "application/json"},
        {"GET", "/api/wagons?limit=1000", 200, "application/json"},
        {"GET", "/api/wagons?since=garbage", 400, "application/json"},
        {"GET", "/api/wagons?since=2026-02-30", 400, "application/json"},
        {"GET", "/api/wagons?since=99999999999999999999", 400, "application/json"},
        {"GET", "/api/wagons?since=2026-12-19T22:40:00Z", 200, "application/json"},
        {"GET", "/api/wagons?since=1797720000", 200, "application/json"},
        {"GET", "/api/wagons?number=5819a", 400, "application/json"},
        {"GET", "/api/wagons?number=581951240", 400, "application/json"},
        {"GET", "/api/wagons?number=", 200, "application/json"},
        {"GET", "/api/wagons?unread=maybe", 400, "application/json"},
        {"GET", "/api/wagons?before=0", 400, "application/json"},
        {"GET", "/api/wagons?before=-5", 400, "application/json"},
        {"GET", "/api/wagons?numbr=5", 400, "application/json"},
        {"GET", "/api/wagons.csv?limit=-1", 400, "application/json"},
        {"GET", "/api/events?after=garbage", 400, "application/json"},
        {"GET", "/api/events?from=3", 400, "application/json"},
    };
    httplib::Client client = service_.Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        // The request is built by hand because the method varies from case to case and some bodies
        // go with methods that do not normally carry one.
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        request.body = c.body;
        if (!c.body.empty())
            request.set_header("Content-Type", "application/octet-stream");
        const httplib::Result result = client.send(request);
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, c.status);
        // Only the start is compared, so a case may leave out the charset.
        EXPECT_EQ(result->get_header_value("Content-Type").rfind(c.contentType, 0), 0u)
            << result->get_header_value("Content-Type");
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(result->get_header_value("Content-Security-Policy").rfind("default-src 'self'", 0), 0u);
        if (c.path.rfind("/api/", 0) == 0) {
            EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
        }
        // An answer to HEAD has no body, so there is no error object to look for.
        if (c.status >= 400 && std::string(c.method) != "HEAD") {
            const json error = JsonOf(result);
            ASSERT_TRUE(error.is_object()) << result->body;
            EXPECT_TRUE(error["error"].is_string()) << result->body;
        }
        // HTTP requires a 405 to name the methods the path does take in its Allow header.
        if (c.status == 405) {
            EXPECT_FALSE(result->get_header_value("Allow").empty());
        }
    }
    // Of the requests carrying a body, only the POST of a PNG may reach the reader. The PUT, the
    // empty POST and the GIF must be turned away before it, and the one frame must arrive whole,
    // zero byte included.
    EXPECT_EQ(service_.FramesRead(), std::vector<std::string>{FrameBody});
}

TEST_P(WagonServiceTest, ServesThePageBuiltIn)
{
    httplib::Client client = service_.Client();
    const httplib::Result page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<html"), std::string::npos);
    // no-cache lets a browser keep the page but makes it ask again before using it, whereas
    // answers under /api/ are marked no-store.
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
}

// ---- wagons ---------------------------------------------------------------------------

TEST_P(WagonServiceTest, GivesAWagonWithEveryFieldAndItsCropBytes)
{
    const TNewWagon added = Wagon("58195124", 87, SomeTime, true);
    const std::int64_t id = log_.Add(added);
    httplib::Client client = service_.Client();
    const httplib::Result result = client.Get("/api/wagons/" + std::to_string(id));
    ASSERT_TRUE(result);
    const json wagon = JsonOf(result);
    EXPECT_EQ(wagon["id"], id);
    EXPECT_GT(wagon["revision"].get<std::int64_t>(), 0);
    // The log sets this time itself, so its value cannot be known here; only its shape is checked,
    // with three digits of milliseconds and a Z.
    EXPECT_TRUE(std::regex_match(wagon["logged"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << wagon["logged"];
    EXPECT_EQ(wagon["source"], added.Source);
    EXPECT_EQ(wagon["number"], "58195124");
    EXPECT_EQ(wagon["confidence"], 87);
    EXPECT_EQ(wagon["frames"], 9);
    EXPECT_EQ(wagon["frames_read"], 7);
    EXPECT_EQ(wagon["frames_agreeing"], 6);
    // Comparing parsed JSON ignores spacing and the order of keys, but still catches a missing
    // field, an extra one or a wrong value.
    EXPECT_EQ(wagon["candidates"], json::parse(R"([{"text": "58195124", "weight": 512.5, "frames": 6},
                                                   {"text": "58195125", "weight": 40.25, "frames": 1}])"));
    // Wagon puts the first frame 320 ms before the last: 22:39:58.320 less 0.320 s is
    // 22:39:58.000, written with its zeros.
    EXPECT_EQ(wagon["first"], json::parse(R"({"name": "wagons.avi#120", "index": 120,
                                              "time": "2026-12-19T22:39:58.000Z"})"));
    EXPECT_EQ(wagon["last"], json::parse(R"({"name": "wagons.avi#128", "index": 128,
                                             "time": "2026-12-19T22:39:58.320Z"})"));
    EXPECT_EQ(wagon["crop"], "/api/wagons/" + std::to_string(id) + "/crop.png");
    EXPECT_TRUE(wagon["correction"].is_null());
    EXPECT_EQ(wagon["status"], "read");

    // The path is taken from the answer and not built here, which proves that the link the service
    // hands out really leads to the crop.
    const httplib::Result crop = client.Get(wagon["crop"].get<std::string>());
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->body, std::string(added.Crop.begin(), added.Crop.end()));
}

TEST_P(WagonServiceTest, NamesEachWagonsStatus)
{
    // 60 is the lowest confidence that counts as read; 59 is already doubtful. Correcting an
    // unread wagon changes its status but leaves its number null, because the number field holds
    // what the reader found.
    struct Case {
        const char* name;
        TNewWagon wagon;
        bool corrected;
        const char* status;
        bool nullNumber;
    } const cases[] = {
        {"read", Wagon("58195124", 60, SomeTime), false, "read", false},
        {"read below the confidence a read needs", Wagon("58195124", 59, SomeTime), false, "doubtful", false},
        {"unread", Wagon("", 0, SomeTime), false, "unread", true},
        {"unread, then corrected", Wagon("", 0, SomeTime), true, "corrected", true},
    };
    httplib::Client client = service_.Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wagons pile up in the same log, so each case is looked up by the id it was just
        // given.
        const std::int64_t id = log_.Add(c.wagon);
        if (c.corrected) {
            ASSERT_TRUE(log_.Correct(id, {"31800014", false, SomeTime}));
        }
        const json wagon = JsonOf(client.Get("/api/wagons/" + std::to_string(id)));
        EXPECT_EQ(wagon["status"], c.status);
        EXPECT_EQ(wagon["number"].is_null(), c.nullNumber);
        EXPECT_TRUE(wagon["crop"].is_null());
    }
}

TEST_P(WagonServiceTest, ListsNewestFirstWithItsFiltersAndPages)
{
    // Ids 1..7: last frames a second apart; 3 and 6 unread; 4 read 31800014, corrected to
    // 58195124; 5 read doubtfully.
    std::vector<std::int64_t> ids;
    for (int k = 1; k <= 7; ++k) {
        // k = 3 and 6 give no number, 4 gives 31800014, and the others give 5819512 followed by k:
        // 58195121, 58195122, 58195125 and 58195127. The check digits of these do not matter here,
        // as the log is written to directly.
        const std::string number = k % 3 == 0 ? "" : k == 4 ? "31800014" : "5819512" + std::to_string(k);
        ids.push_back(log_.Add(Wagon(number, k == 5 ? 50 : 80, SomeTime + 1000 * k)));
    }
    // ids starts at index 0 and k at 1, so ids[3] is the wagon of k = 4. idsOf below makes the
    // same shift.
    ASSERT_TRUE(log_.Correct(ids[3], {"58195124", false, SomeTime}));
    const auto idsOf = [&](const std::vector<int>& ks) {
        std::vector<std::int64_t> chosen;
        for (int k : ks)
            chosen.push_back(ids[k - 1]);
        return chosen;
    };
    // since includes its own instant: k = 5 ends at exactly 22:40:03.320 and is listed. The same
    // time in whole seconds, 1797720003, drops the 320 ms and still falls after k = 4, at
    // 22:40:02.320. before leaves its own id out, so ids[2] gives 2 and 1. doubtful=1 lists the
    // unread wagons along with k = 5. The offset's plus sign is written %2B because a bare + in a
    // query stands for a space.
    struct Case {
        std::string query;
        std::vector<std::int64_t> ids;
    } const cases[] = {
        {"", idsOf({7, 6, 5, 4, 3, 2, 1})},
        {"?unread=1", idsOf({6, 3})},
        {"?unread=0", idsOf({7, 6, 5, 4, 3, 2, 1})},
        {"?doubtful=1", idsOf({6, 5, 3})},
        {"?doubtful=1&limit=2", idsOf({6, 5})},
        {"?number=5819512", idsOf({7, 5, 4, 2, 1})},
        {"?number=58195124", idsOf({4})},  // the corrected number, not the reader's
        {"?number=318", {}},
        {"?since=" + std::to_string((SomeTime + 5000) / 1000), idsOf({7, 6, 5})},
        {"?since=2026-12-19T22:40:03.320Z", idsOf({7, 6, 5})},
        {"?since=2026-12-19T23:40:03.320%2B01:00", idsOf({7, 6, 5})},
        {"?before=" + std::to_string(ids[2]), idsOf({2, 1})},
        {"?limit=2&number=5819512", idsOf({7, 5})},
    };
    httplib::Client client = service_.Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const json page = JsonOf(client.Get("/api/wagons" + c.query));
        // Comparing vectors checks the order as well as the choice of wagons.
        std::vector<std::int64_t> listed;
        for (const json& wagon : page["wagons"])
            listed.push_back(wagon["id"]);
        EXPECT_EQ(listed, c.ids);
    }

    // Following `next` pages through every wagon once, keeping the filter.
    std::vector<std::int64_t> paged;
    json page = JsonOf(client.Get("/api/wagons?limit=2&number=5819512"));
    // The limit on rounds ends the test if `next` never becomes null. Five wagons match, two to a
    // page, so the pages should hold 7 and 5, then 4 and 2, then 1.
    for (int pages = 0; pages < 10; ++pages) {
        for (const json& wagon : page["wagons"])
            paged.push_back(wagon["id"]);
        if (page["next"].is_null())
            break;
        page = JsonOf(client.Get(page["next"].get<std::string>()));
    }
    EXPECT_EQ(paged, idsOf({7, 5, 4, 2, 1}));
}

TEST_P(WagonServiceTest, ExportsTheListedWagonsAsCsv)
{
    const std::int64_t read = log_.Add(Wagon("58195124", 87, SomeTime));
    const std::int64_t unread = log_.Add(Wagon("", 0, SomeTime + 1000));
    // The unread wagon is corrected so that its row shows an empty number beside a filled
    // corrected_number, and so that the unread filter below finds nothing.
    ASSERT_TRUE(log_.Correct(unread, {"31800014", false, SomeTime + 2000}));
    httplib::Client client = service_.Client();
    const httplib::Result all = client.Get("/api/wagons.csv");
    ASSERT_TRUE(all);
    // CSV quoting: the field holds a comma and quotes, so it is wrapped in quotes and each inner
    // quote is doubled.
    const std::string source = "\"camera \"\"north\"\", track 2\"";
    // The whole text is compared, which fixes the column order, the CRLF line ends and newest
    // first. Only the logged times are unknown in advance; they are taken from the JSON of the
    // same wagons, so both forms have to agree. Candidates are written as text:weight:frames and
    // joined by semicolons, as in 58195124:512.5:6.
    EXPECT_EQ(all->body,
              "id,logged,source,number,corrected_number,status,confidence,frames,frames_read,frames_agreeing,"
              "first_frame,first_time,last_frame,last_time,candidates\r\n" +
                  std::to_string(unread) + "," + JsonOf(client.Get("/api/wagons/" + std::to_string(unread)))["logged"]
                      .get<std::string>() +
                  "," + source + ",,31800014,corrected,0,9,0,0,wagons.avi#120,2026-12-19T22:39:59.000Z," +
                  "wagons.avi#128,2026-12-19T22:39:59.320Z,\r\n" + std::to_string(read) + "," +
                  JsonOf(client.Get("/api/wagons/" + std::to_string(read)))["logged"].get<std::string>() + "," +
                  source + ",58195124,,read,87,9,7,6,wagons.avi#120,2026-12-19T22:39:58.000Z," +
                  "wagons.avi#128,2026-12-19T22:39:58.320Z,58195124:512.5:6;58195125:40.25:1\r\n");

    const httplib::Result filtered = client.Get("/api/wagons.csv?unread=1");
    ASSERT_TRUE(filtered);
    EXPECT_EQ(std::count(filtered->body.begin(), filtered->body.end(), '\n'), 1);  // the header alone
}

TEST_P(WagonServiceTest, ExportsMoreWagonsThanAPageHolds)
{
    // More than the 1000 wagons one JSON page may hold, and not a multiple of it, so the export
    // has to go on past a full page and finish with a partial one.
    constexpr int Count = 1203;
    for (int k = 0; k < Count; ++k)
        log_.Add(Wagon("58195124", 80, SomeTime + k));
    httplib::Client client = service_.Client();
    const httplib::Result all = client.Get("/api/wagons.csv");
    ASSERT_TRUE(all);
    // No field of these wagons contains a line break, so counting line ends counts rows, with one
    // more for the header. A limit still applies when it is given, as the second request shows.
    EXPECT_EQ(std::count(all->body.begin(), all->body.end(), '\n'), Count + 1);
    const httplib::Result some = client.Get("/api/wagons.csv?limit=5");
    ASSERT_TRUE(some);
    EXPECT_EQ(std::count(some->body.begin(), some->body.end(), '\n'), 5 + 1);
}

// ---- corrections ----------------------------------------------------------------------

TEST_P(WagonServiceTest, TakesACorrectionOnlyWithTheTokenAndAValidNumber)
{
    const std::int64_t id = log_.Add(Wagon("58195124", 40, SomeTime));
    const std::string path = "/api/wagons/" + std::to_string(id) + "/correction";
    // The statuses separate the reasons. 401 is for a token that is missing or not exactly equal,
    // 400 for a body of the wrong form, 422 for eight digits whose check digit fails without an
    // override, and 404 for an unknown wagon. The nested body of 40,000 bytes is within the size
    // limit, since 400 is expected and not 413: it has to be refused by the parsing, without
    // exhausting the stack.
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
        std::string body;
        int status;
    } const cases[] = {
        {"no token", path, {}, R"({"number": "31800014"})", 401},
        {"a wrong token", path, Bearer("pass-7f3a8"), R"({"number": "31800014"})", 401},
        {"the token and more", path, Bearer(Token + "x"), R"({"number": "31800014"})", 401},
        {"part of the token", path, Bearer(Token.substr(0, 4)), R"({"number": "31800014"})", 401},
        {"an empty token", path, Bearer(""), R"({"number": "31800014"})", 401},
        {"another scheme", path, {{"Authorization", "Basic " + Token}}, R"({"number": "31800014"})", 401},
        {"not JSON", path, Bearer(Token), R"({"number": )", 400},
        {"not an object", path, Bearer(Token), R"(["31800014"])", 400},
        {"no number", path, Bearer(Token), R"({"override": true})", 400},
        {"a number as a number", path, Bearer(Token), R"({"number": 31800014})", 400},
        {"seven digits", path, Bearer(Token), R"({"number": "3180001"})", 400},
        {"nine digits", path, Bearer(Token), R"({"number": "318000141"})", 400},
        {"letters", path, Bearer(Token), R"({"number": "3180001x"})", 400},
        {"override not a boolean", path, Bearer(Token), R"({"number": "58195125", "override": "yes"})", 400},
        {"nested deeply", path, Bearer(Token), std::string(20000, '[') + std::string(20000, ']'), 400},
        {"a failing check digit", path, Bearer(Token), R"({"number": "58195125"})", 422},
        {"a failing check digit, override false", path, Bearer(Token), R"({"number": "58195125", "override": false})",
         422},
        {"no such wagon", "/api/wagons/999999/correction", Bearer(Token), R"({"number": "31800014"})", 404},
        {"an id too large for any wagon", "/api/wagons/99999999999999999999/correction", Bearer(Token),
         R"({"number": "31800014"})", 404},
    };
    httplib::Client client = service_.Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result result = client.Post(c.path, c.headers, c.body, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        EXPECT_TRUE(JsonOf(result)["error"].is_string()) << result->body;
    }
    // Asked of the log itself, after all the refusals: an error status alone would not show that
    // nothing had been stored.
    const std::optional<TLoggedWagon> untouched = log_.Get(id);
    ASSERT_TRUE(untouched);
    EXPECT_FALSE(untouched->Correction);

    // Accepted: kept beside the reader's number.
    const httplib::Result valid = client.Post(path, Bearer(Token), R"({"number": "31800014"})", "application/json");
    ASSERT_TRUE(valid);
    ASSERT_EQ(valid->status, 200) << valid->body;
    json wagon = JsonOf(valid);
    EXPECT_EQ(wagon["number"], "58195124");
    EXPECT_EQ(wagon["correction"]["number"], "31800014");
    EXPECT_EQ(wagon["correction"]["override"], false);
    EXPECT_EQ(wagon["status"], "corrected");

    // The same number was refused with 422 above; with the override it is stored. It also replaces
    // the correction made just before, so a wagon can be corrected again.
    const httplib::Result overridden =
        client.Post(path, Bearer(Token), R"({"number": "58195125", "override": true})", "application/json");
    ASSERT_TRUE(overridden);
    ASSERT_EQ(overridden->status, 200) << overridden->body;
    // Fetched anew, so that this checks what the log kept and not merely what the POST answered.
    // The reader's own number is still there.
    wagon = JsonOf(client.Get("/api/wagons/" + std::to_string(id)));
    EXPECT_EQ(wagon["number"], "58195124");
    EXPECT_EQ(wagon["correction"]["number"], "58195125");
    EXPECT_EQ(wagon["correction"]["override"], true);
}

TEST_P(WagonServiceTest, RefusesCorrectionsWhenStartedWithoutAToken)
{
    const std::int64_t id = log_.Add(Wagon("58195124", 40, SomeTime));
    TServeOptions options = TestOptions();
    // Without a token, no header may open corrections, not even one whose empty token would equal
    // the empty setting. The answer is 403 and not 401 because no credentials would help.
    options.Token.clear();
    // A second service on the same log as the fixture's, on a port of its own.
    TRunningService tokenless(log_, options);
    for (const httplib::Headers& headers : {httplib::Headers{}, Bearer(""), Bearer(Token)}) {
        const httplib::Result result = tokenless.Client().Post("/api/wagons/" + std::to_string(id) + "/correction",
                                                               headers, R"({"number": "31800014"})", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 403);
    }
    EXPECT_FALSE(log_.Get(id)->Correction);
}

// ---- events ---------------------------------------------------------------------------

TEST_P(WagonServiceTest, StreamsEachWagonLoggedOrCorrectedFromNowOn)
{
    log_.Add(Wagon("58195124", 87, SomeTime));  // before the stream: not sent
    TEventReader reader(service_, "/api/events");
    ASSERT_TRUE(reader.WaitUntilOpen());
    // Added only once the stream is known to be open; a wagon logged earlier could fall before the
    // point where the stream begins and never be sent.
    const std::int64_t id = log_.Add(Wagon("", 0, SomeTime + 1000));
    // A wagon logged and corrected between two polls is one event, of the corrected wagon.
    ASSERT_EQ(reader.WaitForEvents(1).size(), 1u);
    const httplib::Result corrected = service_.Client().Post(
        "/api/wagons/" + std::to_string(id) + "/correction", Bearer(Token), R"({"number": "31800014"})",
        "application/json");
    ASSERT_TRUE(corrected);
    ASSERT_EQ(corrected->status, 200);

    // Counts from the start of the stream, so 2 means the event already seen and the one for the
    // correction.
    const std::vector<TEventReader::TEvent> events = reader.WaitForEvents(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Wagon["id"], id);
    EXPECT_EQ(events[0].Wagon["status"], "unread");
    EXPECT_EQ(events[1].Wagon["id"], id);
    EXPECT_EQ(events[1].Wagon["correction"]["number"], "31800014");
    EXPECT_EQ(events[1].Wagon["number"], nullptr);
    // The event id is the wagon's revision. That is what lets a client resume by sending back the
    // last id it saw, and why a later change has to carry a larger id.
    for (const TEventReader::TEvent& event : events)
        EXPECT_EQ(event.Id, event.Wagon["revision"].get<std::int64_t>());
    EXPECT_LT(events[0].Id, events[1].Id);
}

TEST_P(WagonServiceTest, ResumesAStreamAfterTheLastEventItGave)
{
    const std::int64_t first = log_.Add(Wagon("58195124", 87, SomeTime));
    const std::int64_t second = log_.Add(Wagon("31800014", 87, SomeTime + 1000));
    const std::int64_t third = log_.Add(Wagon("", 0, SomeTime + 2000));
    // The second and third wagons are logged later and so have higher revisions; a stream resumed
    // from here must begin with the second.
    const std::int64_t afterFirst = log_.Get(first)->Revision;
    // In the last case the two positions disagree: following after=0 would send the first wagon
    // again, so the header has to win.
    struct Case {
        const char* name;
        std::string path;
        httplib::Headers headers;
    } const cases[] = {
        {"Last-Event-ID", "/api/events", {{"Last-Event-ID", std::to_string(afterFirst)}}},
        {"after", "/api/events?after=" + std::to_string(afterFirst), {}},
        // A browser reconnecting keeps the URL it opened and sends the last id it saw.
        {"Last-Event-ID over an older after", "/api/events?after=0", {{"Last-Event-ID", std::to_string(afterFirst)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEventReader reader(service_, c.path, c.headers);
        const std::vector<TEventReader::TEvent> events = reader.WaitForEvents(2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].Wagon["id"], second);
        EXPECT_EQ(events[1].Wagon["id"], third);
    }
}

TEST_P(WagonServiceTest, RefusesEventStreamsBeyondItsLimit)
{
    TServeOptions options = TestOptions();
    // With room for a single stream, one open reader is enough to reach the limit.
    options.MaxEventStreams = 1;
    TRunningService limited(log_, options);
    // Opens a stream just to learn its status: the response handler notes it and returns false,
    // which drops the connection before any event is read. The status stays 0 if no answer comes.
    const auto statusOfAnotherStream = [&] {
        int status = 0;
        limited.Client().Get(
            "/api/events", {},
            [&](const httplib::Response& response) {
                status = response.status;
                return false;
            },
            [](const char*, std::size_t) { return false; });
        return status;
    };
    {
        // The inner block ends this reader's stream before the retries below begin.
        TEventReader open(limited, "/api/events");
        ASSERT_TRUE(open.WaitUntilOpen());
        EXPECT_EQ(statusOfAnotherStream(), 503);
    }
    // The slot comes back once the stream is gone; the server notices at its next write.
    int status = 0;
    // Asks again until the slot is free, since the server does not learn at once that a client has
    // left. The deadline turns a slot that never comes back into a failure instead of an endless
    // loop.
    for (auto deadline = std::chrono::steady_clock::now() + Patience;
         status != 200 && std::chrono::steady_clock::now() < deadline;)
        status = statusOfAnotherStream();
    EXPECT_EQ(status, 200);
}

// ---- hostile clients ------------------------------------------------------------------

TEST_P(WagonServiceTest, RefusesBodiesLargerThanItsPathTakesAndGoesOnServing)
{
    const std::int64_t id = log_.Add(Wagon("58195124", 40, SomeTime));
    const std::string correction = "/api/wagons/" + std::to_string(id) + "/correction";
    // The declared sizes are refused on the header alone: the bodies sent are far shorter, so
    // waiting for the rest would end in a timeout. 33554433 is one byte more than 32 MiB. The raw
    // corrections carry no token and still get 413 or 400, not 401, so size and form are judged
    // before the token.
    struct Case {
        const char* name;
        std::string request;
        int status;  // 0: the connection is closed unanswered; -N: N, or closed unanswered
    } const cases[] = {
        {"a request line without end", std::string(4 << 20, 'A'), 0},
        // The answer, 400, may be lost: the server closes the connection on the rest of the
        // headers, and the reset that brings may overtake it.
        {"headers without end", "GET /api/wagons HTTP/1.1\r\n" + std::string(4 << 20, 'A'), -400},
        {"a correction declaring a gigabyte",
         "POST " + correction + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n{\"number\":", 413},
        {"a frame declaring more than a frame may be",
         "POST /api/read HTTP/1.1\r\nHost: x\r\nContent-Length: 33554433\r\n\r\n" + PngMagic, 413},
        {"a correction declaring a length past any number",
         "POST " + correction + " HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"a chunked correction running past its limit",
         "POST " + correction + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             [] {
                 std::string chunks;
                 // Each chunk is 0x800 = 2048 bytes, 81,920 in all, and the closing empty chunk is
                 // never sent. The server therefore has to refuse while it is still reading, as no
                 // total length is announced.
                 for (int i = 0; i < 40; ++i)
                     chunks += "800\r\n" + std::string(0x800, ' ') + "\r\n";
                 return chunks;
             }(),
         413},
        {"a GET with a body", "GET /api/wagons HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde", 400},
        {"a form", "POST /api/read HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                   "Content-Length: 4\r\n\r\n--b\r",
         415},
        {"a line past the header limit", "GET /api/wagons HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
         400},
        {"a URI past the limit", "GET /api/wagons?number=" + std::string(20000, '1') + " HTTP/1.1\r\n\r\n", 414},
        {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 hello\r\n\r\n", 22), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answer = RawExchange(service_.Port(), c.request);
        // For a negative status the closed connection is accepted too: -400 passes on 400 or on 0.
        if (c.status < 0)
            EXPECT_TRUE(StatusOf(answer) == -c.status || StatusOf(answer) == 0) << answer.substr(0, 200);
        else
            EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
        // A new connection after each request shows that the service is still answering others.
        const httplib::Result other = service_.Client().Get("/api/wagons");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200);
    }
    // None of the oversized or broken corrections may have reached the log.
    EXPECT_FALSE(log_.Get(id)->Correction);

    // Sent whole by a client that does not wait for the answer before sending.
    const httplib::Result tooLarge = service_.Client().Post(correction, Bearer(Token), std::string(100 << 10, ' '),
                                                            "application/json");
    if (tooLarge) {  // the server may cut the connection before the client reads the answer
        EXPECT_EQ(tooLarge->status, 413);
    }
    EXPECT_TRUE(service_.Client().Get("/api/wagons"));
}

TEST_P(WagonServiceTest, CutsOffAClientThatStallsAndGoesOnServing)
{
    // Each request stops at a different stage of reading, so the read timeout has to work in the
    // request line, in the headers and in the body alike.
    struct Case {
        const char* name;
        std::string request;
    } const cases[] = {
        {"half a request line", "GET /api/wag"},
        {"headers without their end", "GET /api/wagons HTTP/1.1\r\nHost: x\r\n"},
        {"half a body", "POST /api/read HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" + PngMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string stalledAnswer;
        // The raw client sends its part and then waits with the connection open. It runs on its
        // own thread so that another client can be served in the meantime. Its answer is read only
        // after the join, so it needs no lock.
        std::thread stalled([&] { stalledAnswer = RawExchange(service_.Port(), c.request); });
        const httplib::Result other = service_.Client().Get("/api/wagons");
        stalled.join();  // returns only once the server closes the connection
        // Checked after the join on purpose: a failed ASSERT returns from the test, and leaving
        // with the thread still joinable would terminate the program.
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200);
        // The service may close without a word or send an error first; what it must not do is
        // treat the unfinished request as complete.
        EXPECT_NE(StatusOf(stalledAnswer), 200) << stalledAnswer;
    }
    // The half body announced 1000 bytes and sent 8, so it must not be passed to the reader.
    EXPECT_TRUE(service_.FramesRead().empty());
}

// ---- answers kept while the log is unchanged ---------------------------------------

TEST_P(WagonServiceTest, AnswersAfreshAfterEveryChangeByAnyLogOnTheStore)
{
    // The watcher's log: another object on the same store, as another process's would be.
    const std::unique_ptr<TWagonLog> watcher = OpenWagonLog(store_.Target);
    const std::int64_t first = log_.Add(Wagon("58195124", 80, SomeTime));
    const std::string f = std::to_string(first);
    // Relies on a new store giving consecutive ids. The second and third wagons do not exist yet,
    // so the path for the second starts out as a 404, which must not be remembered once the wagon
    // has been logged.
    const std::string s = std::to_string(first + 1);
    const std::string t = std::to_string(first + 2);
    // A plain list, a list with a limit, a filter by number, and two single wagons: every change
    // below alters at least one of these answers.
    const std::vector<std::string> paths = {"/api/wagons", "/api/wagons?limit=2&unread=0", "/api/wagons?number=318",
                                            "/api/wagons/" + f, "/api/wagons/" + s};
    httplib::Client client = service_.Client();
    // What each path says, asked twice so that the second answer is one kept.
    const auto seen = [&] {
        // Boils the answers down to one line per path: the status, then the ids of a list or the
        // status of a wagon. A 404 has neither, so its line ends at the colon.
        std::string text;
        for (const std::string& path : paths) {
            const httplib::Result once = client.Get(path);
            const httplib::Result twice = client.Get(path);
            if (!once || !twice)
                return "no answer to " + path;
            EXPECT_EQ(once->body, twice->body) << path;
            const json answer = JsonOf(twice);
            text += path + " " + std::to_string(twice->status) + ":";
            if (answer.contains("wagons"))
                for (const json& wagon : answer["wagons"])
                    text += " " + std::to_string(wagon["id"].get<std::int64_t>());
            if (answer.contains("status"))
                text += " " + answer["status"].get<std::string>();
            text += "\n";
        }
        return text;
    };
    // The steps build on one another and must run in this order. For number=318 the list goes from
    // nothing to the second wagon, then to both once the first is corrected to 31800014, and
    // finally to the first alone when the second is corrected away from it. The changes return
    // void because ASSERT needs that in a lambda.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string seen;
    } const cases[] = {
        {"before any change", [] {},
         "/api/wagons 200: " + f + "\n/api/wagons?limit=2&unread=0 200: " + f + "\n/api/wagons?number=318 200:\n"
         "/api/wagons/" + f + " 200: read\n/api/wagons/" + s + " 404:\n"},
        {"a wagon logged by the watcher", [&] { watcher->Add(Wagon("31800014", 90, SomeTime + 1000)); },
         "/api/wagons 200: " + s + " " + f + "\n/api/wagons?limit=2&unread=0 200: " + s + " " + f +
         "\n/api/wagons?number=318 200: " + s + "\n/api/wagons/" + f + " 200: read\n/api/wagons/" + s +
         " 200: read\n"},
        {"a correction by the watcher's log", [&] { ASSERT_TRUE(watcher->Correct(first, {"31800014", false, SomeTime})); },
         "/api/wagons 200: " + s + " " + f + "\n/api/wagons?limit=2&unread=0 200: " + s + " " + f +
         "\n/api/wagons?number=318 200: " + s + " " + f + "\n/api/wagons/" + f + " 200: corrected\n/api/wagons/" +
         s + " 200: read\n"},
        {"a wagon logged by the service's log", [&] { log_.Add(Wagon("", 0, SomeTime + 2000)); },
         "/api/wagons 200: " + t + " " + s + " " + f + "\n/api/wagons?limit=2&unread=0 200: " + t + " " + s +
         "\n/api/wagons?number=318 200: " + s + " " + f + "\n/api/wagons/" + f + " 200: corrected\n/api/wagons/" +
         s + " 200: read\n"},
        {"a correction through the service", [&] {
             const httplib::Result corrected = client.Post("/api/wagons/" + s + "/correction", Bearer(Token),
                                                           R"({"number": "58195124"})", "application/json");
             ASSERT_TRUE(corrected);
             ASSERT_EQ(corrected->status, 200);
         },
         "/api/wagons 200: " + t + " " + s + " " + f + "\n/api/wagons?limit=2&unread=0 200: " + t + " " + s +
         "\n/api/wagons?number=318 200: " + f + "\n/api/wagons/" + f + " 200: corrected\n/api/wagons/" + s +
         " 200: corrected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answers were cached by the step before, so a cache that missed this change would
        // give the old text here.
        c.change();
        EXPECT_EQ(seen(), c.seen);
    }
}

// Checks the cache by itself: an answer is given only for the very revision it was kept at, the
// entry used longest ago makes room for a new one, and an older answer does not replace a newer
// one.
TEST(AnswerCache, GivesAnAnswerOnlyAtItsRevisionAndLetsTheLeastRecentlyUsedGo)
{
    TAnswerCache cache(2);
    const auto answer = [](const char* text) { return std::make_shared<const std::string>(text); };
    // Find returns a null pointer when it has nothing to give. A lookup also counts as a use, so
    // the order of these checks affects which entry is dropped next.
    const auto found = [&](const char* key, std::int64_t revision) {
        const TAnswerCache::TAnswer kept = cache.Find(key, revision);
        return kept ? *kept : std::string("none");
    };
    cache.Keep("a", 1, answer("a at 1"));
    cache.Keep("b", 1, answer("b at 1"));
    // This lookup makes "a" the more recently used of the two, so "b" is the one to go when "c"
    // arrives.
    EXPECT_EQ(found("a", 1), "a at 1");
    EXPECT_EQ(found("a", 2), "none");  // the log changed since
    cache.Keep("c", 1, answer("c at 1"));  // b was used the longest ago
    EXPECT_EQ(found("b", 1), "none");
    EXPECT_EQ(found("a", 1), "a at 1");
    EXPECT_EQ(found("c", 1), "c at 1");

    // Two requests may compute the same answer at once and finish in the other order. The late
    // one, at revision 2, must neither replace the answer at 3 nor be kept beside it.
    cache.Keep("a", 3, answer("a at 3"));
    cache.Keep("a", 2, answer("a at 2"));  // begun before the other, finished after it
    EXPECT_EQ(found("a", 3), "a at 3");
    EXPECT_EQ(found("a", 2), "none");
}

TEST(WagonService, NamesTheAddressItCannotBind)
{
    TTestLog store("sqlite");
    TServeOptions options = TestOptions();
    // Holds its port until the end of the test, which makes the second bind fail for certain.
    TRunningService first(*store.Log, options);
    options.Port = first.Port();
    // No reader is needed, as this service never gets to run.
    TWagonService second(*store.Log, nullptr, options);
    try {
        second.Bind();
        FAIL() << "bound a port already bound";
    } catch (const std::runtime_error& error) {
        // The message has to name the address and the port, so that whoever starts the service can
        // tell which one is taken.
        EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(first.Port())), std::string::npos)
            << error.what();
    }
}

// Runs every test of the fixture once for each store. The store's name is passed on to TTestLog
// and also ends the test's name, so a failure shows which store it happened on; names must
// therefore be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Stores, WagonServiceTest, testing::Values("sqlite", "postgres"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
