/*
 * Runs the command line through RunRailnum, whose result becomes the exit status.
 */
#include <unistd.h>

#include <iostream>

#include "DescriptorOutput.h"
#include "cli/Railnum.h"

int main(int argc, char** argv)
{
    TDescriptorOutput out(STDOUT_FILENO);
    return RunRailnum(argc, argv, out, std::cerr);
}
