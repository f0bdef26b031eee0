#pragma once

#include <iosfwd>

// The whole command-line tool: parses the arguments, runs the command, returns the
// exit status (ExitCode).
int RunRailnum(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
