#pragma once

// How many bytes this process has read: what a test of a bounded read compares.

#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// The bytes this process has read from files, pipes and devices so far.
inline std::uint64_t BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar line in /proc/self/io";
    return 0;
}
