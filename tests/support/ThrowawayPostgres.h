#pragma once

// A PostgreSQL server of the tests' own: made by initdb in a fresh temporary folder,
// listening only on a Unix socket in that folder, stopped and removed with the object.
// Run as the postgres user when the tests run as root, since the server refuses root.

#include <string>
#include <vector>

class TThrowawayPostgres {
public:
    // Throws std::runtime_error, naming the package to install when the server's
    // programs are missing.
    TThrowawayPostgres();
    ~TThrowawayPostgres();
    TThrowawayPostgres(const TThrowawayPostgres&) = delete;
    TThrowawayPostgres& operator=(const TThrowawayPostgres&) = delete;

    // A new, empty database on the server: its name.
    std::string NewDatabase();
    // The connection URI of a database on the server.
    std::string Uri(const std::string& database) const;
    // Runs one SQL statement on a database through psql, behind any log's back: what it printed.
    std::string Sql(const std::string& database, const std::string& sql) const;

private:
    std::string Run(const std::string& tool, const std::vector<std::string>& args) const;
    void Stop();

    std::string bin_;     // the newest server's programs
    std::string folder_;  // the data, the socket and the server's own log
    int port_ = 0;
    bool asPostgresUser_ = false;
    int databases_ = 0;
};

// The one server of a test program, started on first use and stopped when it ends.
TThrowawayPostgres& SharedThrowawayPostgres();
