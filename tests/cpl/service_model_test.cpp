// The service control manager model: what it writes to the registry and the platform's rules
// for stopping and deleting.
#include <gtest/gtest.h>

#include "cpl/host/error_codes.h"
#include "host_fixture.h"

namespace rdprobe::testing {
namespace {

using platform::services::ServiceBehaviour;

// Each test opens the manager through Manager(), works on the fixture's in-memory service model
// and reads the registry that model writes through the fixture's Type, Bytes and KeyExists
// helpers.
class ServiceModelTest : public HostTest {
  protected:
    // The open's error out-value is dropped, so a manager that fails to open shows up only as a
    // later failing call on handle 0.
    host::ServiceHandle Manager() {
        std::uint32_t error = 0;
        return memory.services.OpenManager(host::kScManagerAllAccess, error);
    }
};

// A kernel driver set to start automatically is created with one group dependency, and each
// registry value the manager writes for it is then read back.
TEST_F(ServiceModelTest, ACreatedServiceShowsUnderServicesWithWhatTheManagerWrites) {
    host::ServiceConfig config;
    config.name = "Scrkv5t";
    config.displayName = "Orvi Oxlet";
    config.serviceType = host::kServiceKernelDriver;
    config.startType = host::kServiceAutoStart;
    config.binaryPath = "Scrkv5t.sys";
    config.loadOrderGroup = "Smart Card Reader";
    config.dependencies = {"+Extended Base"};
    std::uint32_t error = 0;
    const host::ServiceHandle manager = Manager();
    const host::ServiceHandle service = memory.services.CreateService(manager, config, error);
    ASSERT_NE(service, 0u);
    // The key is named after config.name, in the case it was created with.
    const std::string key = std::string(kServices) + "\\Scrkv5t";
    // The binary path is stored as an expandable string, not a plain one.
    EXPECT_EQ(Type(key, "ImagePath"), host::kRegExpandSz);
    EXPECT_EQ(Bytes(key, "ImagePath"), Text("Scrkv5t.sys", true));
    // The group dependency "+Extended Base" is stored without its plus sign as a multi-string: the
    // explicit length 14 keeps the terminating NUL after the 13 visible characters.
    EXPECT_EQ(Bytes(key, "DependOnGroup"), Text(std::string("Extended Base\0", 14), true));
    // Only the presence of a value is checked here, not its contents.
    EXPECT_TRUE(Bytes(key, "DependOnService"));
    EXPECT_TRUE(Bytes(key + "\\Security", "Security"));
    // A second create under the same name gives handle 0 and leaves kErrorServiceExists in error,
    // while the first service stays in place.
    EXPECT_EQ(memory.services.CreateService(manager, config, error), 0u);
    EXPECT_EQ(error, host::kErrorServiceExists);
    memory.services.CloseServiceHandle(service);
    memory.services.CloseServiceHandle(manager);
}

// A running service marked for deletion stays in the model until it is stopped and every service
// handle to it is closed. The manager handle still being open does not keep it.
TEST_F(ServiceModelTest, AMarkedServiceGoesWhenStoppedAndItsLastHandleCloses) {
    memory.services.Install("Oxl3nt4", host::kServiceRunning);
    std::uint32_t error = 0;
    const host::ServiceHandle manager = Manager();
    // Both opens use a different case from the installed name, so lookup ignores case and both
    // handles refer to one service.
    const host::ServiceHandle first =
        memory.services.OpenService(manager, "OXL3NT4", host::kServiceAllAccess, error);
    const host::ServiceHandle second =
        memory.services.OpenService(manager, "oxl3nt4", host::kServiceAllAccess, error);
    // Deleting only marks the service: it is still running and two handles are open.
    ASSERT_TRUE(memory.services.DeleteService(first, error));
    host::ServiceState state{};
    // A marked service can still be stopped.
    ASSERT_TRUE(memory.services.ControlService(first, host::kServiceControlStop, state, error));
    // Starting it again through the other handle is refused, and the reason is the mark, not the
    // stop.
    EXPECT_FALSE(memory.services.StartService(second, error));
    EXPECT_EQ(error, host::kErrorServiceMarkedForDelete);
    memory.services.CloseServiceHandle(first);
    EXPECT_NE(memory.services.Find("Oxl3nt4"), nullptr);  // the second handle holds it
    memory.services.CloseServiceHandle(second);
    // Closing the last handle removes both the model's record and the service's registry key.
    EXPECT_EQ(memory.services.Find("Oxl3nt4"), nullptr);
    EXPECT_FALSE(KeyExists(std::string(kServices) + "\\Oxl3nt4"));
    memory.services.CloseServiceHandle(manager);
}

// The 2500 in the behaviour is the time a stop takes on the model clock, as the checks below show.
// Nothing moves until the test advances the clock.
TEST_F(ServiceModelTest, ASlowStopStaysPendingForItsTimeOnTheClock) {
    memory.services.Install("SCardSvr", host::kServiceRunning, ServiceBehaviour{false, 2500, false});
    std::uint32_t error = 0;
    const host::ServiceHandle manager = Manager();
    const host::ServiceHandle service =
        memory.services.OpenService(manager, "SCardSvr", host::kServiceAllAccess, error);
    host::ServiceState state{};
    // The stop control succeeds at once but reports StopPending, not Stopped.
    ASSERT_TRUE(memory.services.ControlService(service, host::kServiceControlStop, state, error));
    EXPECT_EQ(state, host::kServiceStopPending);
    // At 2499 ms the stop is still pending, and one more millisecond reaches 2500 and Stopped. So
    // the stop ends exactly when its full time has passed.
    memory.clock.Advance(2499);
    // Only a status query lets the model take in the time that has passed.
    memory.services.QueryServiceStatus(service, state, error);
    EXPECT_EQ(state, host::kServiceStopPending);
    memory.clock.Advance(1);
    memory.services.QueryServiceStatus(service, state, error);
    EXPECT_EQ(state, host::kServiceStopped);
    // Stopping a service that has already stopped fails with kErrorServiceNotActive.
    EXPECT_FALSE(memory.services.ControlService(service, host::kServiceControlStop, state, error));
    EXPECT_EQ(error, host::kErrorServiceNotActive);
    memory.services.CloseServiceHandle(service);
    memory.services.CloseServiceHandle(manager);
}

}  // namespace
}  // namespace rdprobe::testing
