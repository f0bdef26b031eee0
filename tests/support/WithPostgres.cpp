// with_postgres COMMAND ARG...: runs the command with a fresh database on a PostgreSQL
// server of its own, each argument @URI@ replaced by the database's connection URI;
// the server is stopped and removed afterwards. Its exit status is the command's.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ThrowawayPostgres.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: with_postgres COMMAND ARG... (@URI@ stands for the database)\n");
        return 2;
    }
    try {
        TThrowawayPostgres server;
        const std::string uri = server.Uri(server.NewDatabase());
        std::vector<std::string> args(argv + 1, argv + argc);
        for (std::string& arg : args)
            if (arg == "@URI@")
                arg = uri;
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char*> pointers;
            for (std::string& arg : args)
                pointers.push_back(arg.data());
            pointers.push_back(nullptr);
            ::execvp(pointers[0], pointers.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "with_postgres: %s\n", error.what());
        return 1;
    }
}
