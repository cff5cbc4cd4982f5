#pragma once

// What the benchmarks read of their own process.

#include <fstream>
#include <string>

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
inline long statusKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        long kib = -1;
        if (name == std::string(field) + ':' && status >> kib)
            return kib;
        status.ignore(1 << 12, '\n');
    }
    return -1;
}
