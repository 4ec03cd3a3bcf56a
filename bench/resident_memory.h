#pragma once

#include <unistd.h>

#include <fstream>

// This process's resident memory in megabytes (10^6 bytes), from /proc/self/statm.
inline double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}
