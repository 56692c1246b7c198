// The oxlet3 program as scripts use it: its output, its exit status, its messages.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct ProgramRun {
    int status;
    std::string out;
};

ProgramRun Oxlet3(const std::string& arguments) {
    std::string command = std::string(OXLET3_PROGRAM) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ProgramRun run{-1, {}};
    if (pipe == nullptr) return run;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(Oxlet3Info, JsonCarriesTheReadersValues) {
    ProgramRun run = Oxlet3("info --json");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{\"vendor_name\": \"Orvi\", \"ifd_type\": \"Oxlet3\", \"unit\": 0, \"protocols\": "
              "[\"T=0\", \"T=1\"], \"clk_default_khz\": 3571, \"clk_max_khz\": 3571, "
              "\"data_rate_default\": 9600, \"data_rate_max\": 9600, \"data_rates\": [9600, "
              "19200, 38400, 57600, 115200], \"max_ifsd\": 254, \"vendor_ioctl\": \"1234abcd\"}\n");
}

TEST(Oxlet3Info, UsageErrorsAndAMissingDriverExitNonZeroWithOneLine) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"", 2, "oxlet3: no command given (see oxlet3 --help)\n"},
        {"frobnicate", 2, "oxlet3: unknown command frobnicate (see oxlet3 --help)\n"},
        {"info --colour", 2, "oxlet3: unknown option --colour (see oxlet3 --help)\n"},
        {"--driver /nonexistent/orvioxl3.so info", 1,
         "oxlet3: cannot load the driver module /nonexistent/orvioxl3.so "
         "(STATUS_OBJECT_NAME_NOT_FOUND)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Oxlet3(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.out, c.message) << c.arguments;
    }
}

TEST(Oxlet3Info, HelpAndVersion) {
    ProgramRun help = Oxlet3("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: oxlet3"), std::string::npos);
    ProgramRun version = Oxlet3("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("oxlet3 ", 0), 0u);
}

}  // namespace
