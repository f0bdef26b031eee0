#include "cli/Serve.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "ExitCode.h"
#include "OpenedLog.h"
#include "cli/Messages.h"
#include "engine/RegularFile.h"
#include "log/WagonLog.h"
#include "service/WagonService.h"

namespace {

// A token is a line of text: anything longer is not one.
constexpr std::size_t LongestToken = 4096;

struct TAddress {
    std::string Host;
    int Port = 0;
};

// HOST:PORT, the host an IPv6 address in brackets if it is one.
std::optional<TAddress> ParseAddress(const std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6)
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    int port = 0;
    for (std::size_t k = colon + 1; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        port = port * 10 + (text[k] - '0');
    }
    if (host.empty() || port > 65535)
        return std::nullopt;
    return TAddress{host, port};
}

// The operators' token: the file's first line, or the environment's; empty when neither
// is given. Throws std::runtime_error for a file that cannot be one.
std::string TokenOf(const std::string& file)
{
    if (file.empty()) {
        const char* variable = std::getenv(TokenVariable);
        return variable != nullptr ? variable : "";
    }
    const TRegularFile opened = OpenRegularFile(file);
    if (!opened.Fault.empty())
        throw std::runtime_error(file + ": " + opened.Fault);
    std::vector<unsigned char> bytes;
    const TReadOutcome outcome = ReadUpTo(opened.Descriptor.Get(), bytes, LongestToken + 1);
    if (outcome.Error != 0)
        throw std::runtime_error(file + ": " + std::strerror(outcome.Error));
    std::string token(bytes.begin(), bytes.end());
    token = token.substr(0, token.find_first_of("\r\n"));
    if (token.size() > LongestToken)
        throw std::runtime_error(file + ": longer than a token may be (" + std::to_string(LongestToken) + " bytes)");
    if (token.empty())
        throw std::runtime_error(file + ": holds no token on its first line");
    return token;
}

} // namespace

int RunServe(const TServeCommandOptions& options, std::ostream& out, std::ostream& err)
{
    const std::optional<TAddress> address = ParseAddress(options.Listen);
    if (!address) {
        Report(err, "--listen " + options.Listen + ": not HOST:PORT");
        return ExitFailure;
    }
    // SIGINT and SIGTERM are waited for by a thread of their own, which stops the
    // service: blocked here, before any thread is started, they reach no other.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    TServeOptions serve;
    serve.Host = address->Host;
    serve.Port = address->Port;
    try {
        serve.Token = TokenOf(options.TokenFile);
    } catch (const std::runtime_error& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    const std::optional<TLoadedFrameReading> reading =
        LoadedFrameReadingOrReport(options.Heights, options.Lines, options.BaseFiles, err);
    if (!reading)
        return ExitFailure;
    const std::unique_ptr<TWagonLog> log = OpenWagonLogOrReport(options.Log, err);
    if (!log)
        return ExitFailure;
    TWagonService service(*log, [&](const std::string& body) {
        bool decoded = false;
        const std::string json =
            FrameBytesReadJson("-", std::vector<std::uint8_t>(body.begin(), body.end()), *reading, decoded);
        return TFrameReadReply{decoded ? 200 : 422, json};
    }, serve);
    try {
        service.Bind();
    } catch (const std::runtime_error& error) {
        Report(err, error.what());
        return ExitFailure;
    }
    Report(err, "serving " + options.Log + " on http://" +
                    (address->Host.find(':') != std::string::npos ? "[" + address->Host + "]" : address->Host) +
                    ":" + std::to_string(service.Port()) + "/" +
                    (serve.Token.empty() ? " (corrections off: no token given)" : ""));
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopping, &signal);
        service.Stop();
    });
    service.Run();
    // Stopped by the signal, or by a fault of the server's: the waiter is woken either way.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    out.flush();
    return ExitSuccess;
}
