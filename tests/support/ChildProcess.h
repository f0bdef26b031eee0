#pragma once

// Runs a program as a child process with its standard streams, signals and file-size
// limit set as a test needs: what a test of the tool in-process cannot reach (a full
// disk behind standard output, a reader that goes away, standard input, a kill).

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

struct TChildOptions {
    std::string StandardInput = "/dev/null";  // a file opened for reading
    std::string StandardOutput;               // a file opened for writing; empty: captured
    bool CloseOutputAfterFirstLine = false;   // the reader goes away after one line
    bool IgnoreBrokenPipe = false;            // SIGPIPE ignored, so writes fail with EPIPE
    rlim_t FileSizeLimit = RLIM_INFINITY;     // bytes a file may grow to
    bool IgnoreFileSizeSignal = false;        // SIGXFSZ ignored, so writes fail with EFBIG
    std::string WorkingFolder;                // where the child starts; empty: here
    std::vector<std::string> Environment;     // NAME=value set in the child, a bare NAME unset
};

struct TChildResult {
    int ExitStatus = -1;  // -1 when ended by a signal
    int Signal = 0;       // the signal that ended it, or 0
    std::string Out;
    std::string Err;
    long PeakResidentKb = 0;  // the child's largest resident set
};

inline TChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                             const TChildOptions& options = {})
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(options.StandardInput.c_str(), O_RDONLY);
        const int out = options.StandardOutput.empty() ? outPipe[1] : ::open(options.StandardOutput.c_str(), O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(errPipe[1], 2) < 0)
            ::_exit(126);
        std::signal(SIGPIPE, options.IgnoreBrokenPipe ? SIG_IGN : SIG_DFL);
        std::signal(SIGXFSZ, options.IgnoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!options.WorkingFolder.empty() && ::chdir(options.WorkingFolder.c_str()) != 0)
            ::_exit(126);
        for (const std::string& variable : options.Environment) {
            const std::size_t equals = variable.find('=');
            if (equals == std::string::npos)
                ::unsetenv(variable.c_str());
            else
                ::setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    TChildResult result;
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.Out, &result.Err};
    for (int open = 2; open > 0;) {
        if (::poll(streams, 2, -1) < 0)
            break;
        for (int k = 0; k < 2; ++k) {
            if (streams[k].fd < 0 || streams[k].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(streams[k].fd, buffer, sizeof buffer);
            if (got > 0)
                texts[k]->append(buffer, static_cast<std::size_t>(got));
            const bool firstLineDone = k == 0 && options.CloseOutputAfterFirstLine &&
                                       result.Out.find('\n') != std::string::npos;
            if (got <= 0 || firstLineDone) {
                ::close(streams[k].fd);
                streams[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    result.PeakResidentKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.ExitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.Signal = WTERMSIG(status);
    return result;
}
