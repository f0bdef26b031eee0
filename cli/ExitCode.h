#pragma once

// What the command-line tool's exit status means.
enum ExitCode : int {
    ExitSuccess = 0,   // every picture was read
    ExitFailure = 1,   // a usage error, or nothing could be done (the template base)
    ExitBadInput = 2,  // some pictures could not be read; the others were
};
