#include "service/WagonService.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "AnswerCache.h"
#include "BoundedServer.h"
#include "Correction.h"
#include "EventStream.h"
#include "HttpError.h"
#include "PageFiles.h"
#include "WagonExport.h"
#include "WagonJson.h"
#include "WagonQueryParams.h"
#include "log/WagonLog.h"

namespace {

using httplib::Request;
using httplib::Response;

constexpr const char* JsonType = "application/json; charset=utf-8";

// Answers of the list and of single wagons kept at once: the pages a few operators look at.
constexpr std::size_t KeptAnswers = 64;

// What a route takes in its body, and so how much of one it reads.
enum class TBodyKind {
    None,   // a GET: no body
    Small,  // a JSON object: TServeOptions::BodyLimit
    Frame,  // a frame's bytes: TServeOptions::FrameBodyLimit
};

void SendJson(Response& response, const nlohmann::json& json)
{
    response.set_content(JsonText(json), JsonType);
}

void SendError(Response& response, int status, const std::string& message)
{
    response.status = status;
    SendJson(response, {{"error", message}});
}

// The words for a status the server's own checks answer before any route is reached.
std::string StatusWords(int status)
{
    switch (status) {
    case 400: return "the request cannot be read";
    case 404: return "no such path";
    case 413: return "the body is too large";
    case 414: return "the URI is too long";
    case 416: return "the range cannot be given";
    case 431: return "the headers are too large";
    case 503: return "the service cannot answer now";
    default: return "the request failed with status " + std::to_string(status);
    }
}

TLogTime Now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The body, at most `limit` bytes of it: the declared length was checked before, but a
// chunked body declares none.
std::string ReadBody(const httplib::ContentReader& reader, std::size_t limit)
{
    std::string body;
    bool tooLarge = false;
    const bool whole = reader([&](const char* data, std::size_t length) {
        if (length > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (tooLarge)
        throw THttpError(413, "the body is larger than " + std::to_string(limit) + " bytes");
    if (!whole)
        throw THttpError(400, "the body could not be read");
    return body;
}

bool IsPngOrJpeg(std::string_view bytes)
{
    constexpr std::string_view Png = "\x89PNG\r\n\x1a\n";
    constexpr std::string_view Jpeg = "\xff\xd8\xff";
    return bytes.substr(0, Png.size()) == Png || bytes.substr(0, Jpeg.size()) == Jpeg;
}

std::size_t LargestBody(const TServeOptions& options)
{
    return std::max(options.FrameBodyLimit, options.BodyLimit);
}

TConnectionLimits ConnectionLimits(const TServeOptions& options)
{
    TConnectionLimits limits;
    limits.HeadBytes = options.HeadLimit;
    // Chunks are framed by their lengths in text: room for a body sent in chunks of a few bytes.
    limits.BodyBytes = 2 * LargestBody(options) + 4096;
    limits.ReadTimeout = options.ReadTimeout;
    limits.WriteTimeout = options.WriteTimeout;
    limits.RequestTimeout = options.RequestTimeout;
    return limits;
}

std::int64_t WagonIdOf(const Request& request)
{
    const std::optional<std::int64_t> id = ParseWagonId(request.matches[1]);
    if (!id)
        throw THttpError(404, "no such wagon");
    return *id;
}

} // namespace

class TWagonService::TImpl {
public:
    TImpl(TWagonLog& log, TFrameReader reader, TServeOptions options);

    void Bind();
    int Port() const { return port_; }
    void Run();
    void Stop() { server_.StopListening(); }

private:
    using THandler = void (TImpl::*)(const Request&, const std::string& body, Response&);

    struct TRoute {
        const char* Method;
        const char* Pattern;
        TBodyKind Body;
        THandler Handler;
    };

    static const TRoute Routes[];

    void Page(const Request& request, const std::string& body, Response& response);
    void ListWagons(const Request& request, const std::string& body, Response& response);
    void ExportWagons(const Request& request, const std::string& body, Response& response);
    void ShowWagon(const Request& request, const std::string& body, Response& response);
    void ShowCrop(const Request& request, const std::string& body, Response& response);
    void StreamEvents(const Request& request, const std::string& body, Response& response);
    void ReadFrame(const Request& request, const std::string& body, Response& response);
    void CorrectWagon(const Request& request, const std::string& body, Response& response);

    void SendLogAnswer(Response& response, const std::string& key, const std::function<std::string()>& make);

    std::size_t BodyLimit(TBodyKind kind) const;
    bool Refuse(const Request& request, Response& response) const;
    void Answer(const TRoute& route, const Request& request, const std::string& body, Response& response);

    TWagonLog& log_;
    TFrameReader reader_;
    TServeOptions options_;
    std::vector<std::regex> patterns_;  // one for each route
    TStreamSlots streamSlots_;
    TAnswerCache answers_{KeptAnswers};
    TBoundedServer server_;
    int port_ = -1;
};

// Every path the service answers: routes are tried in this order.
const TWagonService::TImpl::TRoute TWagonService::TImpl::Routes[] = {
    {"GET", R"(/|/app\.js|/style\.css)", TBodyKind::None, &TImpl::Page},
    {"GET", R"(/api/wagons)", TBodyKind::None, &TImpl::ListWagons},
    {"GET", R"(/api/wagons\.csv)", TBodyKind::None, &TImpl::ExportWagons},
    {"GET", R"(/api/wagons/([0-9]+))", TBodyKind::None, &TImpl::ShowWagon},
    {"GET", R"(/api/wagons/([0-9]+)/crop\.png)", TBodyKind::None, &TImpl::ShowCrop},
    {"GET", R"(/api/events)", TBodyKind::None, &TImpl::StreamEvents},
    {"POST", R"(/api/read)", TBodyKind::Frame, &TImpl::ReadFrame},
    {"POST", R"(/api/wagons/([0-9]+)/correction)", TBodyKind::Small, &TImpl::CorrectWagon},
};

TWagonService::TImpl::TImpl(TWagonLog& log, TFrameReader reader, TServeOptions options)
    : log_(log),
      reader_(std::move(reader)),
      options_(std::move(options)),
      streamSlots_(options_.MaxEventStreams),
      server_(ConnectionLimits(options_))
{
    const std::size_t threads = options_.Threads;
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_keep_alive_max_count(options_.KeepAliveRequests);
    server_.set_keep_alive_timeout(options_.KeepAliveTimeout.count());
    // No body reaches a route unchecked (Refuse, ReadBody): this only bounds what the
    // server itself would buffer.
    server_.set_payload_max_length(LargestBody(options_));
    server_.set_tcp_nodelay(true);
    // Reusing the address lets the service restart at once after it stops; unlike the
    // server's default, a port another program listens on is not shared with it.
    server_.set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The page loads only its own files; nothing may frame it or learn where it was.
    server_.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
        {"Referrer-Policy", "no-referrer"},
    });

    for (const TRoute& route : Routes) {
        patterns_.emplace_back(route.Pattern);
        if (std::string_view(route.Method) == "GET") {
            server_.Get(route.Pattern, [this, &route](const Request& request, Response& response) {
                Answer(route, request, std::string(), response);
            });
        } else {
            server_.Post(route.Pattern, [this, &route](const Request& request, Response& response,
                                                       const httplib::ContentReader& content) {
                std::string body;
                try {
                    body = ReadBody(content, BodyLimit(route.Body));
                } catch (const THttpError& error) {
                    response.set_header("Connection", "close");  // what is left of the body is not read
                    TBoundedServer::CloseAfterAnswer();
                    SendError(response, error.Status, error.what());
                    return;
                }
                Answer(route, request, body, response);
            });
        }
    }

    server_.set_pre_routing_handler([this](const Request& request, Response& response) {
        return Refuse(request, response) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for leave to send its body (curl does for large ones) is
    // refused before sending it.
    server_.set_expect_100_continue_handler([this](const Request& request, Response& response) {
        return Refuse(request, response) ? response.status : 100;
    });
    // The server's own refusals (a request line it cannot read, a URI too long) as JSON
    // too; after one, what follows on the connection cannot be trusted to be a request.
    server_.set_error_handler([](const Request&, Response& response) {
        if (response.body.empty()) {
            SendError(response, response.status, StatusWords(response.status));
            TBoundedServer::CloseAfterAnswer();
        }
        if (!response.has_header("Cache-Control"))
            response.set_header("Cache-Control", "no-store");
    });
}

std::size_t TWagonService::TImpl::BodyLimit(TBodyKind kind) const
{
    switch (kind) {
    case TBodyKind::None: return 0;
    case TBodyKind::Small: return options_.BodyLimit;
    case TBodyKind::Frame: return options_.FrameBodyLimit;
    }
    return 0;
}

// Refuses, before any of its body is read, a request no route takes: an unknown path
// (404), a method the path does not answer (405), a body the route does not take (400,
// 413, 415). Each refusal closes the connection, since the body is left unread.
bool TWagonService::TImpl::Refuse(const Request& request, Response& response) const
{
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    const TRoute* route = nullptr;
    std::string allowed;
    for (std::size_t i = 0; i < std::size(Routes) && !route; ++i) {
        if (!std::regex_match(request.path, patterns_[i]))
            continue;
        if (Routes[i].Method == method)
            route = &Routes[i];
        else
            allowed += (allowed.empty() ? "" : ", ") + std::string(Routes[i].Method);
    }
    const auto refuse = [&](int status, const std::string& message) {
        response.set_header("Connection", "close");
        TBoundedServer::CloseAfterAnswer();
        response.set_header("Cache-Control", "no-store");
        SendError(response, status, message);
        return true;
    };
    if (!route && allowed.empty())
        return refuse(404, "no such path: " + request.path);
    if (!route) {
        response.set_header("Allow", allowed);
        return refuse(405, request.method + " is not answered here; " + allowed + " is");
    }

    const bool chunked = request.has_header("Transfer-Encoding");
    std::uint64_t length = 0;
    if (request.has_header("Content-Length")) {
        const std::string declared = request.get_header_value("Content-Length");
        if (declared.empty() || declared.size() > 19 || declared.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "Content-Length must be a number of bytes");
        length = std::stoull(declared);
    }
    if (route->Body == TBodyKind::None) {
        if (chunked || length > 0)
            return refuse(400, "a " + method + " of " + request.path + " takes no body");
        return false;
    }
    if (length > BodyLimit(route->Body))
        return refuse(413, "the body is larger than " + std::to_string(BodyLimit(route->Body)) + " bytes");
    if (request.is_multipart_form_data())
        return refuse(415, "the body must be sent as it is, not as a form");
    return false;
}

void TWagonService::TImpl::Answer(const TRoute& route, const Request& request, const std::string& body,
                                  Response& response)
{
    // The page may be cached for as long as it is the same; the log's answers never are.
    response.set_header("Cache-Control", route.Handler == &TImpl::Page ? "no-cache" : "no-store");
    try {
        (this->*route.Handler)(request, body, response);
    } catch (const THttpError& error) {
        SendError(response, error.Status, error.what());
    } catch (const TWagonLogError& error) {
        SendError(response, 503, std::string("the log cannot be read or written: ") + error.what());
    } catch (const std::exception& error) {
        SendError(response, 500, error.what());
    }
}

void TWagonService::TImpl::Bind()
{
    errno = 0;
    port_ = server_.Bind(options_.Host, options_.Port);
    if (port_ < 0) {
        const std::string why = errno != 0 ? std::strerror(errno) : "the address cannot be resolved or bound";
        throw std::runtime_error("cannot listen on " + options_.Host + ":" + std::to_string(options_.Port) + ": " +
                                 why);
    }
}

void TWagonService::TImpl::Run()
{
    if (port_ < 0)
        Bind();
    server_.listen_after_bind();
}

// ---- the routes ---------------------------------------------------------------------

void TWagonService::TImpl::Page(const Request& request, const std::string&, Response& response)
{
    const TPageFile* file = FindPageFile(request.path);
    response.set_content(file->Bytes.data(), file->Bytes.size(), std::string(file->ContentType).c_str());
}

// The JSON kept for `key` while the log has not changed; else what `make` gives, kept.
// The revision is read before the answer is made, so that a change coming in meanwhile
// only makes the next request make it again.
void TWagonService::TImpl::SendLogAnswer(Response& response, const std::string& key,
                                         const std::function<std::string()>& make)
{
    const std::int64_t revision = log_.LatestRevision();
    TAnswerCache::TAnswer answer = answers_.Find(key, revision);
    if (!answer) {
        answer = std::make_shared<const std::string>(make());
        answers_.Keep(key, revision, answer);
    }
    response.set_content(*answer, JsonType);
}

void TWagonService::TImpl::ListWagons(const Request& request, const std::string&, Response& response)
{
    const TWagonListRequest list = ParseWagonListParams(request.params);
    SendLogAnswer(response, CanonicalListPath(list.Query), [&] {
        const std::vector<TLoggedWagon> wagons = log_.List(list.Query);
        nlohmann::json json = {{"wagons", nlohmann::json::array()}, {"next", nullptr}};
        for (const TLoggedWagon& wagon : wagons)
            json["wagons"].push_back(WagonJson(wagon));
        if (!wagons.empty() && wagons.size() == list.Query.Limit)
            json["next"] = NextPageLink(list.Query, wagons.back().Id);
        return JsonText(json);
    });
}

void TWagonService::TImpl::ExportWagons(const Request& request, const std::string&, Response& response)
{
    StreamWagonExport(response, log_, ParseWagonListParams(request.params));
}

void TWagonService::TImpl::ShowWagon(const Request& request, const std::string&, Response& response)
{
    const std::int64_t id = WagonIdOf(request);
    SendLogAnswer(response, "/api/wagons/" + std::to_string(id), [&] {
        const std::optional<TLoggedWagon> wagon = log_.Get(id);
        if (!wagon)
            throw THttpError(404, "no such wagon");
        return JsonText(WagonJson(*wagon));
    });
}

void TWagonService::TImpl::ShowCrop(const Request& request, const std::string&, Response& response)
{
    const std::optional<std::vector<unsigned char>> crop = log_.Crop(WagonIdOf(request));
    if (!crop)
        throw THttpError(404, "no such wagon, or it has no crop");
    response.set_content(reinterpret_cast<const char*>(crop->data()), crop->size(), "image/png");
}

void TWagonService::TImpl::StreamEvents(const Request& request, const std::string&, Response& response)
{
    const std::optional<std::int64_t> after = ParseStreamStart(request.params, request.get_header_value("Last-Event-ID"));
    std::shared_ptr<void> slot = streamSlots_.TryTake();
    if (!slot)
        throw THttpError(503, std::to_string(options_.MaxEventStreams) + " event streams are open already");
    // A stream that names no starting point gives what happens from now on.
    const std::int64_t start = after ? *after : log_.LatestRevision();
    response.set_header("X-Accel-Buffering", "no");  // a proxy in front must not hold events back
    StreamChanges(response, log_, start, {options_.EventPoll, options_.Heartbeat}, std::move(slot));
}

void TWagonService::TImpl::ReadFrame(const Request&, const std::string& body, Response& response)
{
    if (body.empty())
        throw THttpError(400, "the body must be a frame: the bytes of a PNG or JPEG file");
    if (!IsPngOrJpeg(body))
        throw THttpError(415, "the body is not a PNG or JPEG file");
    const TFrameReadReply reply = reader_(body);
    response.status = reply.Status;
    response.set_content(reply.Json, JsonType);
}

void TWagonService::TImpl::CorrectWagon(const Request& request, const std::string& body, Response& response)
{
    AuthorizeCorrection(request.get_header_value("Authorization"), options_.Token);
    const std::int64_t id = WagonIdOf(request);
    if (!log_.Correct(id, ParseCorrection(body, Now())))
        throw THttpError(404, "no such wagon");
    const std::optional<TLoggedWagon> wagon = log_.Get(id);
    if (!wagon)
        throw THttpError(404, "no such wagon");
    SendJson(response, WagonJson(*wagon));
}

// ---- the service --------------------------------------------------------------------

TWagonService::TWagonService(TWagonLog& log, TFrameReader reader, TServeOptions options)
    : impl_(std::make_unique<TImpl>(log, std::move(reader), std::move(options)))
{
}

TWagonService::~TWagonService() = default;

void TWagonService::Bind()
{
    impl_->Bind();
}

int TWagonService::Port() const
{
    return impl_->Port();
}

void TWagonService::Run()
{
    impl_->Run();
}

void TWagonService::Stop()
{
    impl_->Stop();
}
