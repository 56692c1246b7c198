// The Linux host keeps the registry and the service states in its state folder, so a later run
// sees what an earlier one wrote.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "cpl/host/error_codes.h"
#include "platform/host/posix/posix_clock.h"
#include "platform/host/posix/posix_registry.h"
#include "platform/host/posix/posix_services.h"
#include "platform/host/posix/state_files.h"

namespace platform::posix {
namespace {

using namespace rdprobe::host;

class PosixStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rdprobe-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        // The state folder is the Windows directory path with ".state" appended, ignoring a
        // trailing slash, as the next test checks.
        state_ = StateDirectory((base_ / "windows").string());
    }
    void TearDown() override { std::filesystem::remove_all(base_); }

    std::filesystem::path base_;
    std::string state_;
    PosixClock clock_;
};

TEST_F(PosixStateTest, TheStateFolderLiesNextToTheWindowsDirectory) {
    EXPECT_EQ(state_, (base_ / "windows.state").string());
    EXPECT_EQ(StateDirectory((base_ / "windows/").string()), state_);
}

TEST_F(PosixStateTest, ServicesAndTheirKeysSurviveIntoTheNextRun) {
    {
        PosixRegistry registry(state_);
        PosixServices services(registry, clock_, state_);
        std::uint32_t error = 0;
        const ServiceHandle manager = services.OpenManager(kScManagerAllAccess, error);
        ServiceConfig config;
        config.name = "Scrkv5t";
        config.binaryPath = "Scrkv5t.sys";
        const ServiceHandle service = services.CreateService(manager, config, error);
        ASSERT_NE(service, 0u);
        ASSERT_TRUE(services.StartService(service, error));
        // Deleting a running service succeeds but only marks it; its record and registry key stay.
        ASSERT_TRUE(services.DeleteService(service, error));  // still running: stays, marked
        services.CloseServiceHandle(service);
        services.CloseServiceHandle(manager);
    }
    PosixRegistry registry(state_);
    ASSERT_TRUE(registry.Loaded());
    EXPECT_TRUE(registry.Value("SYSTEM\\CurrentControlSet\\Services\\Scrkv5t", "ImagePath"));
    PosixServices services(registry, clock_, state_);
    // The lookup name differs in case from the created one and still finds the record.
    const auto* record = services.Find("scrkv5t");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state, kServiceRunning);
    EXPECT_TRUE(record->markedForDelete);
}

TEST_F(PosixStateTest, AnUnreadableRegistryFileIsNeitherUsedNorOverwritten) {
    std::filesystem::create_directory(state_);
    { std::ofstream(state_ + "/registry") << "not a registry\n"; }
    PosixRegistry registry(state_);
    EXPECT_FALSE(registry.Loaded());
    RegistryKey key = 0;
    Disposition disposition{};
    EXPECT_EQ(registry.CreateKey(kLocalMachine, "SYSTEM", kKeyAllAccess, key, disposition),
              kErrorAccessDenied);
    registry.CloseKey(key);
    EXPECT_EQ(ReadWholeFile(state_ + "/registry"), "not a registry\n");
}

}  // namespace
}  // namespace platform::posix
