/*
 * Sets up a private PostgreSQL server by running its command-line tools as child processes, and
 * clears it away again. The constructor finds the programs, makes a folder, initialises a cluster
 * there and starts it; after that, databases are made and queried through psql over the socket in
 * that folder. Every tool goes through Run, which switches to the postgres user when needed and
 * turns a failing exit status into an exception. Stop serves both the destructor and a constructor
 * that fails halfway.
 */
#include "ThrowawayPostgres.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// The bin folder of the newest PostgreSQL under /usr/lib/postgresql that has initdb.
std::string NewestServerPrograms()
{
    const fs::path root = "/usr/lib/postgresql";
    std::string newest;
    long newestVersion = -1;
    std::error_code error;
    // With the error_code form a missing root folder gives an empty loop, so the message below is
    // reported instead of a filesystem error.
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long version = std::strtol(name.c_str(), &end, 10);
        // Versions compare as numbers, so 16 beats 9, which a string comparison would reverse. A
        // name with no leading number leaves end at its start and is passed over.
        if (end != name.c_str() && fs::exists(entry.path() / "bin" / "initdb") && version > newestVersion) {
            newestVersion = version;
            newest = (entry.path() / "bin").string();
        }
    }
    if (newest.empty())
        throw std::runtime_error("the PostgreSQL server is not installed (no /usr/lib/postgresql/*/bin/initdb): "
                                 "install the package postgresql");
    return newest;
}

std::string RunUserProgram()
{
    for (const char* path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"})
        if (::access(path, X_OK) == 0)
            return path;
    throw std::runtime_error("runuser is missing: it runs the test server as the postgres user");
}

// A file that cannot be opened gives an empty string, so a missing log does not hide the error
// being reported.
std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The port lies between 40000 and 59999: process 123456 gets 43456. It also forms part of the
// socket's file name, so clients must give the same number.
TThrowawayPostgres::TThrowawayPostgres()
    : bin_(NewestServerPrograms()), port_(40000 + static_cast<int>(::getpid() % 20000)),
      asPostgresUser_(::geteuid() == 0)
{
    std::string folder = (fs::temp_directory_path() / "railnum-pg-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the test server in " + fs::temp_directory_path().string());
    // Set only once the folder exists, so Stop has a real path to work on.
    folder_ = folder;
    try {
        // mkdtemp gives access to the owner alone, so the postgres user must own the folder before
        // initdb runs as that user.
        if (asPostgresUser_) {
            const passwd* postgres = ::getpwnam("postgres");
            if (postgres == nullptr || ::chown(folder_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0)
                throw std::runtime_error("the tests run as root, and the test server needs the postgres user "
                                         "(made by the package postgresql) to own " + folder_);
        }
        const std::string data = folder_ + "/data";
        Run("initdb", {"-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"});
        // Only the socket in our folder; durability is of no use to a server thrown away.
        std::ofstream(data + "/postgresql.conf", std::ios::app)
            << "\nlisten_addresses = ''\nunix_socket_directories = '" << folder_ << "'\nport = " << port_
            << "\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
        try {
            Run("pg_ctl", {"-w", "-D", data, "-l", folder_ + "/server.log", "start"});
        } catch (const std::runtime_error& error) {
            // The log is read here because Stop, called by the outer handler, deletes it with the
            // folder.
            throw std::runtime_error(error.what() + ("\nthe server's log:\n" + FileText(folder_ + "/server.log")));
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the cleanup has to be made here.
        Stop();
        throw;
    }
}

TThrowawayPostgres::~TThrowawayPostgres()
{
    Stop();
}

void TThrowawayPostgres::Stop()
{
    // The server keeps this file while it runs; without it there is nothing to stop.
    if (fs::exists(folder_ + "/data/postmaster.pid")) {
        try {
            Run("pg_ctl", {"-w", "-D", folder_ + "/data", "-m", "immediate", "stop"});
        } catch (const std::runtime_error&) {
            // Removing the folder below still takes the data away.
        }
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string TThrowawayPostgres::Run(const std::string& tool, const std::vector<std::string>& args) const
{
    std::string program = bin_ + "/" + tool;
    std::vector<std::string> arguments = args;
    if (asPostgresUser_) {
        // The real program becomes an argument before its variable is overwritten: initdb -D data
        // turns into runuser -u postgres -- initdb -D data, with initdb as a full path.
        arguments.insert(arguments.begin(), {"-u", "postgres", "--", program});
        program = RunUserProgram();
    }
    TChildOptions options;
    options.WorkingFolder = folder_;  // one the postgres user may enter
    const TChildResult result = RunChild(program, arguments, options);
    if (result.ExitStatus != 0)
        throw std::runtime_error(tool + " failed (exit " + std::to_string(result.ExitStatus) + "): " + result.Err +
                                 result.Out);
    return result.Out;
}

std::string TThrowawayPostgres::NewDatabase()
{
    const std::string name = "log_" + std::to_string(++databases_);
    Sql("postgres", "CREATE DATABASE " + name);
    return name;
}

std::string TThrowawayPostgres::Uri(const std::string& database) const
{
    // A host that begins with a slash is taken by libpq as a socket folder.
    return "postgresql:///" + database + "?host=" + folder_ + "&port=" + std::to_string(port_) + "&user=postgres";
}

std::string TThrowawayPostgres::Sql(const std::string& database, const std::string& sql) const
{
    // Without psqlrc, headers or alignment the output is bare values: SELECT 1 gives "1" and a
    // newline.
    return Run("psql", {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", folder_, "-p", std::to_string(port_),
                        "-U", "postgres", "-d", database, "-c", sql});
}

TThrowawayPostgres& SharedThrowawayPostgres()
{
    // Built on the first call; if the constructor throws, the next call tries again.
    static TThrowawayPostgres server;
    return server;
}
