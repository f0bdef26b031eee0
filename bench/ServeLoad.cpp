// Many clients at once on railnum serve over loopback: each lists the newest wagons
// in a loop and, given a frame, posts it to be read once every ten lists. Reports the
// requests per second, the latencies and the errors of each kind as a Markdown table.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "engine/RegularFile.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::size_t MaxFrameBytes = 32 << 20;  // what the service takes in a frame
// A client's cycle is ten requests long: rounds 0 to 8 list and round 9 posts, so with a frame
// given one request in ten is a read.
constexpr int ListsPerRead = 10;

// The kinds index KindNames and both arrays of a tally, so a new kind goes before KindCount and
// needs its name at the same position.
enum TKind { List, Read, KindCount };
const char* const KindNames[KindCount] = {"GET /api/wagons?limit=50", "POST /api/read"};

// Each client thread fills a tally of its own, so recording needs no lock; main merges them once
// the threads have joined.
struct TTally {
    std::vector<double> Milliseconds[KindCount];  // of the requests answered 200
    std::size_t Errors[KindCount] = {};
};

// A load is only ever put on this machine: the service's own loopback address.
bool IsLoopback(const std::string& host)
{
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// Takes the values by copy because it sorts them. The index is rounded down: a share of 0.5 of
// four values gives index 2, the third smallest. The clamp keeps a share of 1 inside the vector.
double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

void RunClient(const std::string& host, int port, const std::string& frame, TClock::time_point end,
               std::atomic<long long>& requestsLeft, TTally& tally)
{
    httplib::Client client(host, port);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    // The clock is read only between requests, so one begun just before the end still runs to its
    // answer or timeout and is counted.
    for (int round = 0; TClock::now() < end; ++round) {
        const TKind kind = !frame.empty() && round % ListsPerRead == ListsPerRead - 1 ? Read : List;
        // fetch_sub returns the count before the subtraction: with 1 left, one client gets 1 and
        // sends, the next gets 0 and stops. The counter may fall below zero, by one per client at
        // most, so it must be signed.
        if (requestsLeft.fetch_sub(1) <= 0)
            return;
        const TClock::time_point start = TClock::now();
        const httplib::Result result = kind == Read ? client.Post("/api/read", frame, "application/octet-stream")
                                                    : client.Get("/api/wagons?limit=50");
        const double milliseconds = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        // A request that got no response gives an empty result, which must be tested before its
        // status is read. Failures leave no time behind, so quick refusals can't flatter the
        // percentiles.
        if (result && result->status == 200)
            tally.Milliseconds[kind].push_back(milliseconds);
        else
            ++tally.Errors[kind];
    }
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("Puts many concurrent clients on railnum serve over loopback and reports its answers' speed.",
                 "serve_load");
    std::string url;
    int clients = 100;
    int seconds = 10;
    long long maxRequests = 10'000'000;
    std::string frameFile;
    app.add_option("--url", url, "The service: http://127.0.0.1:PORT")->required();
    app.add_option("--clients", clients, "Clients at once")->check(CLI::Range(1, 1000))->capture_default_str();
    app.add_option("--seconds", seconds, "How long the load lasts")->check(CLI::Range(1, 3600))->capture_default_str();
    app.add_option("--max-requests", maxRequests, "Requests in all, at most")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--frame", frameFile, "A PNG or JPEG frame to post to /api/read");
    CLI11_PARSE(app, argc, argv);

    std::smatch parts;
    // Five digits at most keep std::stoi within range; a port such as 99999 matches here and is
    // turned away by the range check below.
    if (!std::regex_match(url, parts, std::regex(R"(http://(\[::1\]|[^/:]+):(\d{1,5})/?)"))) {
        std::fprintf(stderr, "serve_load: %s: give the service as http://127.0.0.1:PORT\n", url.c_str());
        return 1;
    }
    const std::string host = parts[1];
    const int port = std::stoi(parts[2]);
    if (!IsLoopback(host) || port < 1 || port > 65535) {
        std::fprintf(stderr, "serve_load: %s: only a service on this machine's loopback address is loaded\n",
                     url.c_str());
        return 1;
    }
    std::string frame;
    if (!frameFile.empty()) {
        const TRegularFile file = OpenRegularFile(frameFile);
        std::vector<unsigned char> bytes;
        // Asking for one byte more than the limit tells a file that is too large from one that
        // just fits. The fault is tested first, so the descriptor is used only when opening
        // succeeded.
        if (!file.Fault.empty() || ReadUpTo(file.Descriptor.Get(), bytes, MaxFrameBytes + 1).Error != 0 ||
            bytes.empty() || bytes.size() > MaxFrameBytes) {
            std::fprintf(stderr, "serve_load: %s: cannot read the frame (%s)\n", frameFile.c_str(),
                         file.Fault.empty() ? "empty, unreadable or over 32 MiB" : file.Fault.c_str());
            return 1;
        }
        frame.assign(bytes.begin(), bytes.end());
    }

    // Sized once before any thread starts, since each thread holds a reference to its element.
    std::vector<TTally> tallies(static_cast<std::size_t>(clients));
    std::atomic<long long> requestsLeft{maxRequests};
    const TClock::time_point start = TClock::now();
    const TClock::time_point end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    // The brackets belong to the URL's syntax; the client takes the bare address.
    const std::string clientHost = host == "[::1]" ? "::1" : host;
    for (TTally& tally : tallies)
        threads.emplace_back(RunClient, clientHost, port, std::cref(frame), end, std::ref(requestsLeft),
                             std::ref(tally));
    for (std::thread& thread : threads)
        thread.join();
    // Taken after the last join, so requests that outlast the end lengthen the time the rates are
    // divided by.
    const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();

    std::printf("%d clients for %.1f s on %s\n\n", clients, elapsed, url.c_str());
    std::printf("| requests | answered | errors | per second | p50 ms | p99 ms |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (int kind = 0; kind < KindCount; ++kind) {
        if (kind == Read && frame.empty())
            continue;
        // The clients' times are pooled before the percentiles are taken, as percentiles of single
        // clients could not be combined into one for all.
        TTally all;
        for (const TTally& tally : tallies) {
            all.Milliseconds[kind].insert(all.Milliseconds[kind].end(), tally.Milliseconds[kind].begin(),
                                          tally.Milliseconds[kind].end());
            all.Errors[kind] += tally.Errors[kind];
        }
        const std::vector<double>& times = all.Milliseconds[kind];
        std::printf("| %s | %zu | %zu | %.0f | %.2f | %.2f |\n", KindNames[kind], times.size(), all.Errors[kind],
                    static_cast<double>(times.size()) / elapsed, Percentile(times, 0.50), Percentile(times, 0.99));
    }
    return 0;
}
