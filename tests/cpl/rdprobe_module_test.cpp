// The utility as the loadable module a front end sees: bound by name at run time, its
// release export works on results the caller holds.
#include <gtest/gtest.h>

#include "cpl/detect/detection_result.h"
#include "platform/host/posix/posix_libraries.h"

namespace rdprobe {
namespace {

TEST(RdprobeModuleTest, CleanUpExportReleasesAResult) {
    platform::posix::PosixLibraries libraries;
    std::uint32_t error = 0;
    host::LibraryHandle module = libraries.Load("rdprobe", error);
    ASSERT_NE(module, nullptr);
    auto cleanUp =
        reinterpret_cast<void (*)(DetectionResult*)>(libraries.Symbol(module, "CleanUp", error));
    ASSERT_NE(cleanUp, nullptr);
    EXPECT_EQ(libraries.Symbol(module, "AllocateRecords", error), nullptr);  // not exported

    DetectionResult result{AllocateRecords(2), 2};
    AppendItem(result.records[1]);
    AppendItem(result.records[1]);
    cleanUp(&result);
    EXPECT_EQ(result.records, nullptr);
    EXPECT_EQ(result.count, 0);
    libraries.Release(module);
}

}  // namespace
}  // namespace rdprobe
