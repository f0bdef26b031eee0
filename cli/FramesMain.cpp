// railnum-frames: railnum with its commands on camera frames run here, where the frame
// reader is linked; railnum hands them over to it.

#include <unistd.h>

#include <iostream>

#include <opencv2/core/utility.hpp>

#include "DescriptorOutput.h"
#include "cli/FramesCommands.h"

int main(int argc, char** argv)
{
    // Frames are read on the commands' own workers, or on the service's threads, a frame
    // each: OpenCV's threads within a frame would only compete with them, and spin while
    // they wait (on four cores, watch spent a seventh of its time so).
    cv::setNumThreads(1);
    TDescriptorOutput out(STDOUT_FILENO);
    return RunRailnumWithFrames(argc, argv, out, std::cerr, {RunRead, RunWagons, RunWatch, RunServe});
}
