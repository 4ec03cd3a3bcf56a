#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace nembra::testing {

struct ToolRun {
    std::string output;  // standard output; standard error is dropped
    int exit_code = -1;  // -1 when the program did not exit normally
};

// Runs `program` with `arguments` (a shell-quoted argument string) and waits for it.
inline ToolRun runTool(const std::string& program, const std::string& arguments) {
    ToolRun run;
    const std::string command = program + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        run.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace nembra::testing
