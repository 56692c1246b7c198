// Runs a command line as a script would and collects its exit status and both outputs.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

struct ProgramRun {
    int status;       // exit status, -1 when it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string ReadAll(FILE* file) {
    std::string text;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), file)) > 0) text.append(chunk.data(), n);
    return text;
}

// The command line goes to the shell; standard input is empty.
inline ProgramRun RunProgram(const std::string& commandLine) {
    ProgramRun run{-1, {}, {}};
    FILE* errors = std::tmpfile();
    if (errors == nullptr) return run;
    std::string command =
        commandLine + " </dev/null 2>/dev/fd/" + std::to_string(fileno(errors));
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
        run.out = ReadAll(pipe);
        int raw = pclose(pipe);
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::rewind(errors);
    run.err = ReadAll(errors);
    std::fclose(errors);
    return run;
}
