#pragma once

// The wagon log: every wagon a watcher saw pass, with what the reader made of it, the
// crop it was read from, and the operators' corrections kept beside the reader's result.
// One interface, two stores: a SQLite file on one machine, or a PostgreSQL database that
// watchers and services on many machines share.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A log that cannot be opened, read or written: the store's own words, with what was
// being done.
class TWagonLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Times are milliseconds since 1970-01-01 00:00 UTC.
using TLogTime = std::int64_t;

// A frame of the source: its name (a file, or the source and the frame's place in it)
// and when it was taken.
struct TLoggedFrame {
    std::string Name;
    std::int64_t Index = 0;  // its place in the source, from 1
    TLogTime Time = 0;
};

// A text the wagon's frames voted for.
struct TLoggedCandidate {
    std::string Text;
    double Weight = 0;
    std::int32_t Frames = 0;
};

// A wagon as the watcher logs it.
struct TNewWagon {
    std::string Source;   // what was watched: a file, a folder, a stream URL, a device
    std::string Number;   // the reader's; empty when the wagon is unread
    std::int32_t Confidence = 0;  // per cent; 0 when unread
    std::int32_t Frames = 0;
    std::int32_t FramesRead = 0;
    std::int32_t FramesAgreeing = 0;
    std::vector<TLoggedCandidate> Candidates;  // likeliest first
    TLoggedFrame First;
    TLoggedFrame Last;
    std::vector<unsigned char> Crop;  // PNG of the frame around the number; empty when none
};

// An operator's number for a wagon. Its check digit holds unless Override says the
// operator gave it knowing it does not.
struct TCorrection {
    std::string Number;
    bool Override = false;
    TLogTime Time = 0;
};

struct TLoggedWagon {
    std::int64_t Id = 0;
    std::int64_t Revision = 0;  // rises with every wagon logged and every correction, across the log
    TLogTime Logged = 0;
    TNewWagon Wagon;                        // Crop left empty by List and Changes
    bool HasCrop = false;
    std::optional<TCorrection> Correction;  // the latest, if any
};

// Which wagons List gives: newest first, at most Limit, each filter applied when set.
struct TWagonQuery {
    std::optional<TLogTime> Since;  // last frame at or after
    std::string NumberPrefix;       // digits the number (the corrected one if any) starts with
    bool UnreadOnly = false;        // no number read and none corrected
    // With UnreadOnly, the wagons read less sure than this (and not corrected) as well:
    // those an operator should look at.
    std::optional<std::int32_t> DoubtfulBelow;
    std::optional<std::int64_t> Before;  // ids below this one: the next page
    std::size_t Limit = 50;
};

// What a watcher says of its source: started, lost, reconnected, stopped, frames it
// could not read.
struct TWatchEvent {
    TLogTime Time = 0;
    std::string Source;
    std::string Kind;     // "started", "dropped", "reconnected", "stopped", "bad-frame"
    std::string Message;
};

// One log; safe to use from several threads at once.
class TWagonLog {
public:
    virtual ~TWagonLog() = default;

    // Logs the wagon; its id.
    virtual std::int64_t Add(const TNewWagon& wagon) = 0;
    virtual std::vector<TLoggedWagon> List(const TWagonQuery& query) = 0;
    virtual std::optional<TLoggedWagon> Get(std::int64_t id) = 0;  // with its crop
    virtual std::optional<std::vector<unsigned char>> Crop(std::int64_t id) = 0;  // none: no such wagon or no crop
    // Keeps the correction beside the reader's number; false when there is no such wagon.
    virtual bool Correct(std::int64_t id, const TCorrection& correction) = 0;
    // The wagons logged or corrected after `revision`, in the order they were, at most `limit`.
    virtual std::vector<TLoggedWagon> Changes(std::int64_t revision, std::size_t limit) = 0;
    // The revision of the log's latest change, 0 before any: whatever changes the log, in
    // this process or another, raises it.
    virtual std::int64_t LatestRevision() = 0;
    virtual void Note(const TWatchEvent& event) = 0;
    virtual std::vector<TWatchEvent> Events(std::size_t limit) = 0;  // newest first
};

// A PostgreSQL connection URI (postgresql://... or postgres://...) opens that database;
// anything else is a SQLite file, made when missing. Either is brought to the schema
// this build knows; a log made by a newer build is refused. Throws TWagonLogError.
std::unique_ptr<TWagonLog> OpenWagonLog(const std::string& where);

bool IsPostgresTarget(const std::string& where);
