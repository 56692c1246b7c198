#include "tests/e2e/wine/applet/check_log.h"

#include <cstdio>

namespace applet_test {
namespace {

int passedCount = 0;
int failedCount = 0;

}  // namespace

bool Check(const std::string& name, bool passed, const std::string& detail) {
    if (passed) {
        ++passedCount;
        std::printf("PASS %s\n", name.c_str());
    } else {
        ++failedCount;
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // The process may be ended from outside at any moment; what was checked stays written.
    std::fflush(stdout);
    return passed;
}

void Note(const std::string& text) {
    std::printf("note: %s\n", text.c_str());
    std::fflush(stdout);
}

int Summary() {
    std::printf("%d passed, %d failed\n", passedCount, failedCount);
    std::fflush(stdout);
    return failedCount == 0 ? 0 : 1;
}

}  // namespace applet_test
