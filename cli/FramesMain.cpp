// railnum-frames: railnum with its commands on camera frames run here, where the frame
// reader is linked; railnum hands them over to it.

#include <unistd.h>

#include <iostream>

#include "DescriptorOutput.h"
#include "cli/FramesCommands.h"

int main(int argc, char** argv)
{
    TDescriptorOutput out(STDOUT_FILENO);
    return RunRailnumWithFrames(argc, argv, out, std::cerr, {RunRead, RunWagons, RunWatch, RunServe});
}
