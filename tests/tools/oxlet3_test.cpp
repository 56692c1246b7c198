// The oxlet3 program as scripts use it: its output, its exit status, its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace {

// Joins the program path fixed at build time as OXLET3_PROGRAM and the arguments into one command
// line; every test here judges the run only by its status, out and err.
ProgramRun Oxlet3(const std::string& arguments) {
    return RunProgram(std::string(OXLET3_PROGRAM) + " " + arguments);
}

TEST(Oxlet3Info, JsonCarriesTheReadersValues) {
    // With no --driver option the run must report exactly these reader values; the whole stdout is
    // compared, so key order, the space after each colon and the trailing newline all count.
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
    // Usage errors exit 2 and a driver module that cannot be loaded exits 1; in both cases stdout
    // stays empty and stderr holds one line, the driver case naming the NTSTATUS it got.
    const Case cases[] = {
        {"", 2, "oxlet3: no command given (see oxlet3 --help)\n"},
        {"frobnicate", 2, "oxlet3: unknown command frobnicate (see oxlet3 --help)\n"},
        {"info --colour", 2, "oxlet3: unknown option --colour (see oxlet3 --help)\n"},
        {"--driver /nonexistent/orvioxl3.so info", 1,
         "oxlet3: cannot load the driver module /nonexistent/orvioxl3.so "
         "(STATUS_OBJECT_NAME_NOT_FOUND)\n"},
    };
    // Each expectation streams the arguments so a failure names its case.
    for (const Case& c : cases) {
        ProgramRun run = Oxlet3(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(run.err, c.message) << c.arguments;
    }
}

TEST(Oxlet3Atr, ParsesAnyAtrAndRefusesBadOnesWithTheirReason) {
    struct Case {
        const char* arguments;
        int status;
        const char* out;
        const char* err;
    };
    // The atr JSON is compact, with no space after colons or commas, unlike info and apdu.
    // Uppercase hex input comes back lowercase, and tck and tck_ok are null for an ATR that offers
    // only T=0. An invalid ATR still prints its JSON verdict on stdout and exits 1, with the
    // reason repeated on stderr; a non-hex or missing argument is a usage error, exit 2, with
    // stdout empty.
    const Case cases[] = {
        {"atr 3B959540FFAE01030000 --json", 0,
         "{\"atr\":\"3b959540ffae01030000\",\"valid\":true,\"convention\":\"direct\","
         "\"interface\":[{\"TA\":\"95\",\"TB\":null,\"TC\":null,\"TD\":\"40\"},{\"TA\":null,"
         "\"TB\":null,\"TC\":\"ff\",\"TD\":null}],\"historical\":\"ae01030000\",\"tck\":null,"
         "\"tck_ok\":null,\"protocols\":[\"T=0\"],\"Fi\":512,\"Di\":16,\"fmax_khz\":5000,\"N\":0,"
         "\"WI\":255,\"IFSC\":32,\"CWI\":13,\"BWI\":4,\"EDC\":\"LRC\",\"specific_mode\":false}\n",
         ""},
        {"atr 3b9f --json", 1,
         "{\"atr\":\"3b9f\",\"valid\":false,\"reason\":\"incomplete: more bytes needed\"}\n",
         "oxlet3: not a valid ATR: more bytes needed\n"},
        {"atr zz", 2, "", "oxlet3: not a hexadecimal byte string: zz\n"},
        {"atr", 2, "", "oxlet3: atr needs one HEX argument (see oxlet3 --help)\n"},
    };
    for (const Case& c : cases) {
        ProgramRun run = Oxlet3(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.out, c.out) << c.arguments;
        EXPECT_EQ(run.err, c.err) << c.arguments;
    }
    // Garbage of any length ends with a verdict, never a crash.
    ProgramRun longest = Oxlet3("atr " + std::string(200, 'f') + " --json");
    EXPECT_EQ(longest.status, 1);
    EXPECT_NE(longest.out.find("\"valid\":false"), std::string::npos);
}

TEST(Oxlet3Card, ResetShowsTheParsedAtrOrTheDriversStatus) {
    ProgramRun run = Oxlet3("reset --json");
    EXPECT_EQ(run.status, 0) << run.err;
    // rfind(prefix, 0) == 0 is a starts-with test: the default port must answer with this ATR
    // marked valid, whatever follows it.
    EXPECT_EQ(run.out.rfind("{\"atr\":\"3b97138111fe804f584c20543174\",\"valid\":true,", 0), 0u)
        << run.out;
    ProgramRun inverse = Oxlet3("reset --port sim:inverse --json");
    EXPECT_EQ(inverse.status, 0);
    EXPECT_NE(inverse.out.find("\"convention\":\"inverse\""), std::string::npos) << inverse.out;
    // sim:none has no card, so the cold reset fails with exit 1 and the driver status on stderr.
    // An unknown card type is a usage error, exit 2, and only the start of its message is checked.
    ProgramRun empty = Oxlet3("reset --port sim:none");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "oxlet3: cold reset failed: STATUS_NO_MEDIA\n");
    ProgramRun bad = Oxlet3("reset --port sim:plastic");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.rfind("oxlet3: unknown card type plastic", 0), 0u) << bad.err;
}

TEST(Oxlet3Card, ApduRunsCommandsInTheNegotiatedProtocol) {
    struct Case {
        const char* port;
        const char* protocol;
    };
    // sim:dual negotiates T=1 by default and sim:inverse negotiates T=0. Each port must give the
    // same two exchanges, the SELECT with an empty response and the second command with four data
    // bytes, both ending 9000.
    for (Case c : {Case{"sim:t0", "T=0"}, Case{"sim:t1", "T=1"}, Case{"sim:dual", "T=1"},
                   Case{"sim:inverse", "T=0"}}) {
        ProgramRun run = Oxlet3(std::string("apdu 00A40000023F00 80CE000404 --json --port ") + c.port);
        EXPECT_EQ(run.status, 0) << c.port << run.err;
        EXPECT_EQ(run.out, std::string("{\"protocol\": \"") + c.protocol +
                               "\", \"exchanges\": [{\"command\": \"00a40000023f00\", "
                               "\"response\": \"\", \"sw\": \"9000\"}, {\"command\": "
                               "\"80ce000404\", \"response\": \"00010203\", \"sw\": \"9000\"}]}\n")
            << c.port;
    }
    // --protocol t0 overrides the T=1 that sim:dual would otherwise negotiate.
    ProgramRun forced = Oxlet3("apdu 00A40000023F00 --protocol t0 --port sim:dual --json");
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out.rfind("{\"protocol\": \"T=0\"", 0), 0u) << forced.out;
}

TEST(Oxlet3Watch, ScriptedEventsArriveInOrderAndTheLossEndsTheWatch) {
    ProgramRun run = Oxlet3("watch --json --script insert@0.2,remove@0.5,unplug@0.8");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> events;
    std::vector<double> times;
    size_t at = 0;
    // Each event object starts with {"event": " (11 characters); the name runs to the next quote,
    // and the number after the following "t": (5 characters) is its time in seconds.
    while ((at = run.out.find("{\"event\": \"", at)) != std::string::npos) {
        at += 11;
        size_t end = run.out.find('"', at);
        events.push_back(run.out.substr(at, end - at));
        size_t t = run.out.find("\"t\": ", end);
        times.push_back(std::stod(run.out.substr(t + 5)));
    }
    // The unplug ends the watch with reader-lost, and the run still exits 0.
    EXPECT_EQ(events, (std::vector<std::string>{"inserted", "removed", "reader-lost"})) << run.out;
    // ASSERT stops before times is indexed if an event is missing; the times have only a lower
    // bound, the scripted offset, because delivery may come later.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(times[0], 0.2);
    EXPECT_GE(times[1], 0.5);
    EXPECT_GE(times[2], 0.8);
}

TEST(Oxlet3Info, HelpAndVersion) {
    ProgramRun help = Oxlet3("--help");
    EXPECT_EQ(help.status, 0);
    // Help is checked only for its usage line and version only for the "oxlet3 " prefix, so the
    // rest of their text can change freely.
    EXPECT_NE(help.out.find("usage: oxlet3"), std::string::npos);
    ProgramRun version = Oxlet3("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("oxlet3 ", 0), 0u);
}

}  // namespace
