// Driver services, port parameters, event-log sources and the resource manager's stop and
// start, checked against the registry and the services as written.
#include <gtest/gtest.h>

#include "cpl/config/registry_primitives.h"
#include "cpl/config/service_install.h"
#include "cpl/host/error_codes.h"
#include "host_fixture.h"

namespace rdprobe::testing {
namespace {

using platform::services::kStopsNever;
using platform::services::ServiceBehaviour;

// The driver service's key under the services root, which the checks below read.
std::string ServiceKey(const std::string& name) {
    return std::string(kServices) + "\\" + name;
}
std::string Parameters(const std::string& name) {
    return ServiceKey(name) + "\\Parameters";
}
// The service's event-log source key under the System log.
std::string EventSource(const std::string& name) {
    return std::string(kServices) + "\\EventLog\\System\\" + name;
}

class ServiceInstallTest : public HostTest {
  protected:
    // A result with one record per (port, driver, kind); each gets one item.
    struct RecordSpec {
        int port;
        const char* driver;
        const char* kind;
    };
    // Allocates one record per spec with the given port, driver file and kind, and adds one item
    // to each. The caller must CleanUp the result.
    DetectionResult Result(std::initializer_list<RecordSpec> specs) {
        DetectionResult result{AllocateRecords(static_cast<std::int32_t>(specs.size())),
                               static_cast<std::int32_t>(specs.size())};
        int i = 0;
        for (const RecordSpec& spec : specs) {
            PortRecord& record = result.records[i++];
            record.port = spec.port;
            CopyText(record.driverName, spec.driver);
            CopyText(record.readerKind, spec.kind);
            AppendItem(record);
        }
        return result;
    }
    void SetUp() override {
        // The expected display names below are "Orvi " followed by this Name.
        memory.profiles.SetFile("C:\\WINDOWS\\rdprobe.ini", "[OXLET]\nName=Oxlet\n");
    }
};

TEST_F(ServiceInstallTest, CreationKeepsOnlyWhatTheReadersNeedAndRegistersTheEventSource) {
    std::uint32_t error = 0;
    const host::ServiceHandle manager = memory.services.OpenManager(host::kScManagerAllAccess, error);
    // Opens and closes its own manager handle, so OpenHandles at the end counts only what
    // CreateDriverService itself leaves open.
    ASSERT_TRUE(CreateDriverService(host, manager, "Scrkv5t", "Orvi Oxlet", "Scrkv5t.sys", error));
    memory.services.CloseServiceHandle(manager);

    // No ImagePath, DependOnService or Security subkey is written. The DisplayName is stored with
    // its terminating NUL.
    EXPECT_FALSE(Bytes(ServiceKey("Scrkv5t"), "ImagePath"));
    EXPECT_FALSE(Bytes(ServiceKey("Scrkv5t"), "DependOnService"));
    EXPECT_FALSE(KeyExists(ServiceKey("Scrkv5t") + "\\Security"));
    EXPECT_EQ(Bytes(ServiceKey("Scrkv5t"), "DisplayName"), Text("Orvi Oxlet", true));
    EXPECT_EQ(Type(EventSource("Scrkv5t"), "TypesSupported"), host::kRegDword);
    // TypesSupported is the DWORD 7 in little-endian order. EventMessageFile names the driver file
    // under System32\drivers, spelled as passed.
    EXPECT_EQ(Bytes(EventSource("Scrkv5t"), "TypesSupported"),
              (std::vector<std::uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(Type(EventSource("Scrkv5t"), "EventMessageFile"), host::kRegSz);
    EXPECT_EQ(Bytes(EventSource("Scrkv5t"), "EventMessageFile"),
              Text("%SystemRoot%\\System32\\drivers\\Scrkv5t.sys", true));
    // The service key must be flushed at least three times while it is written.
    EXPECT_GE(memory.registry.Flushes(ServiceKey("Scrkv5t")), 3);
    EXPECT_EQ(memory.registry.OpenHandles(), 0u);
    EXPECT_EQ(memory.services.OpenHandles(), 0u);
}

TEST_F(ServiceInstallTest, PortParametersHoldTheWholePortNameWithoutANul) {
    const struct {
        const char* port;
        std::size_t bytes;
    } cases[] = {{"COM1", 4}, {"COM9", 4}, {"COM10", 5}, {"COM255", 6}};
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteServiceParameter(memory.registry, "Scrkv5t", "Device0", c.port));
        EXPECT_EQ(Type(Parameters("Scrkv5t"), "Device0"), host::kRegSz);
        EXPECT_EQ(Bytes(Parameters("Scrkv5t"), "Device0"), Text(c.port, false)) << c.port;
        EXPECT_EQ(Bytes(Parameters("Scrkv5t"), "Device0")->size(), c.bytes);
    }
    // A null service name fails without leaving a registry handle open.
    EXPECT_FALSE(WriteServiceParameter(memory.registry, nullptr, "Device0", "COM1"));
    EXPECT_EQ(memory.registry.OpenHandles(), 0u);
}

TEST_F(ServiceInstallTest, ManualRowsOfOneTypeGiveDevice0AndTheLastDevice1) {
    // For one type, the first row gives Device0 and every later row overwrites Device1. COM3 is
    // replaced by COM4.
    InstallManualService(host, 1, "COM1");
    InstallManualService(host, 1, "COM3");
    InstallManualService(host, 1, "COM4");
    EXPECT_EQ(Bytes(Parameters("Scrkv5t"), "Device0"), Text("COM1", false));
    EXPECT_EQ(Bytes(Parameters("Scrkv5t"), "Device1"), Text("COM4", false));
    EXPECT_EQ(Bytes(ServiceKey("Scrkv5t"), "DisplayName"), Text("Orvi Oxlet", true));
    // Only type 1's flag is set. Type 2 has not been installed yet.
    EXPECT_EQ(manualServiceCreated[1], 1);
    EXPECT_EQ(manualServiceCreated[2], 0);

    // "Disable" as the first row sets the service's Start to the DWORD 4 and writes no Device0.
    // The next port still goes to Device1.
    InstallManualService(host, 2, "Disable");
    InstallManualService(host, 2, "COM2");
    EXPECT_EQ(Bytes(ServiceKey("Oxl3nt4"), "Start"), (std::vector<std::uint8_t>{4, 0, 0, 0}));
    EXPECT_FALSE(Bytes(Parameters("Oxl3nt4"), "Device0"));
    EXPECT_EQ(Bytes(Parameters("Oxl3nt4"), "Device1"), Text("COM2", false));
    EXPECT_EQ(Bytes(ServiceKey("Oxl3nt4"), "DisplayName"), Text("Orvi Oxlet3 For NT4.0", true));

    StartManualService(host, 1);
    EXPECT_EQ(memory.services.Find("Scrkv5t")->state, host::kServiceRunning);
}

// Records that share a driver are numbered across the result: COM1 gets Device0, COM3 Device1, and
// port 0 is written as "COM0" in Device2. The "nodot" driver gets no service key.
TEST_F(ServiceInstallTest, AutomaticPathNumbersDevicesAcrossRecordsAndSkipsNamesWithoutADot) {
    memory.services.Install("SCardSvr", host::kServiceStopped);
    memory.services.Install("scrkv5t", host::kServiceStopped);
    DetectionResult result = Result({{1, "Oxl3nt4.sys", "OXLET"},
                                     {2, "nodot", "OXLET"},
                                     {3, "Oxl3nt4.sys", "OXLET"},
                                     {0, "Oxl3nt4.sys", "OXLET"}});
    EXPECT_EQ(InstallDetectedServices(host, result), 1);
    EXPECT_EQ(Bytes(Parameters("Oxl3nt4"), "Device0"), Text("COM1", false));
    EXPECT_EQ(Bytes(Parameters("Oxl3nt4"), "Device1"), Text("COM3", false));
    EXPECT_EQ(Bytes(Parameters("Oxl3nt4"), "Device2"), Text("COM0", false));
    EXPECT_FALSE(KeyExists(ServiceKey("nodot")));
    EXPECT_EQ(Bytes(ServiceKey("Oxl3nt4"), "DisplayName"), Text("Orvi Oxlet", true));
    // Installing also starts the already installed scrkv5t service and SCardSvr, both stopped
    // before.
    EXPECT_EQ(memory.services.Find("scrkv5t")->state, host::kServiceRunning);
    EXPECT_EQ(memory.services.Find("SCardSvr")->state, host::kServiceRunning);

    // A second installation in the same library creates nothing and goes on numbering.
    DetectionResult again = Result({{2, "Other.sys", "OXLET"}});
    // The device counter persists in the library, so Other's only port becomes Device3 even though
    // no Other service is created.
    InstallDetectedServices(host, again);
    EXPECT_EQ(memory.services.Find("Other"), nullptr);
    EXPECT_EQ(Bytes(Parameters("Other"), "Device3"), Text("COM2", false));
    CleanUp(&result);
    CleanUp(&again);
}

TEST_F(ServiceInstallTest, AServiceThatAlreadyExistsGetsNoDeviceValue) {
    memory.services.Install("Oxl3nt4", host::kServiceStopped);
    std::uint32_t error = 0;
    // An existing service makes the call return 0 with kErrorServiceExists. No Parameters key is
    // written and serviceCreated stays 0.
    EXPECT_EQ(InstallDetectedService(host, "Oxlet", "Oxl3nt4", "Oxl3nt4.sys", 1, error), 0);
    EXPECT_EQ(error, host::kErrorServiceExists);
    EXPECT_FALSE(KeyExists(Parameters("Oxl3nt4")));
    EXPECT_EQ(serviceCreated, 0);
}

TEST_F(ServiceInstallTest, RemovalIsFalseOnlyWhileTheServiceStaysMarkedForDeletion) {
    // A service that does not exist counts as removed.
    EXPECT_TRUE(RemoveDriverService(host, "Absent"));

    memory.services.Install("Oxl3nt4", host::kServiceRunning);
    EXPECT_TRUE(RemoveDriverService(host, "Oxl3nt4"));
    EXPECT_EQ(memory.services.Find("Oxl3nt4"), nullptr);
    EXPECT_FALSE(KeyExists(ServiceKey("Oxl3nt4")));

    // With this behaviour the service stays marked for deletion after removal, so removal returns
    // false and writes the trace line checked below.
    memory.services.Install("Scrkv5t", host::kServiceRunning, ServiceBehaviour{true, 0, false});
    EXPECT_FALSE(RemoveDriverService(host, "Scrkv5t"));
    ASSERT_NE(memory.services.Find("Scrkv5t"), nullptr);
    EXPECT_TRUE(memory.services.Find("Scrkv5t")->markedForDelete);
    EXPECT_NE(memory.debugOutput.written.find("TraceError: 1072"), std::string::npos);
}

TEST_F(ServiceInstallTest, StoppingTheResourceManagerPollsOnceASecondWhileItStops) {
    const struct {
        const char* what;
        host::ServiceState state;
        ServiceBehaviour behaviour;
        int result;
        int stopControls;
        // Ticks of every status query after the first. The first is at tick 0 and polls follow
        // once a second.
        std::vector<std::uint32_t> pollTicks;  // after the first status query at tick 0
    } cases[] = {
        {"stops at once", host::kServiceRunning, {}, 1, 1, {1000}},
        {"stops in 2.5 s", host::kServiceRunning, {false, 2500, false}, 1, 1, {1000, 2000, 3000}},
        {"already stopped", host::kServiceStopped, {}, 0, 0, {}},
        {"refuses", host::kServiceRunning, {true, 0, false}, 0, 1, {}},
    };
    for (const auto& c : cases) {
        // A fresh host per case starts each clock at tick 0 and gives each case its own SCardSvr.
        platform::memory::MemoryHost fresh;
        host::Host freshHost = fresh.host();
        fresh.services.Install("SCardSvr", c.state, c.behaviour);
        EXPECT_EQ(ControlResourceManager(freshHost, false), c.result) << c.what;
        const auto* record = fresh.services.Find("SCardSvr");
        EXPECT_EQ(record->stopControls, c.stopControls) << c.what;
        // Drops the first query at tick 0, so only the polls are compared.
        const std::vector<std::uint32_t> polls(record->queryTicks.begin() + 1,
                                               record->queryTicks.end());
        EXPECT_EQ(polls, c.pollTicks) << c.what;
    }
}

TEST_F(ServiceInstallTest, AResourceManagerThatNeverStopsIsGivenUpAfterTheLastPoll) {
    // A manager that never stops is queried once plus kMaxStopPolls times, and the clock advances
    // one interval per poll before the call gives up with 0.
    memory.services.Install("SCardSvr", host::kServiceRunning, ServiceBehaviour{false, kStopsNever, false});
    EXPECT_EQ(ControlResourceManager(host, false), 0);
    EXPECT_EQ(memory.services.Find("SCardSvr")->statusQueries, 1 + kMaxStopPolls);
    EXPECT_EQ(memory.clock.TickCount(), kMaxStopPolls * kStopPollIntervalMs);
}

TEST_F(ServiceInstallTest, AResourceManagerThatIsNotInstalledIsNeitherStoppedNorStarted) {
    // With no SCardSvr installed, both stopping and starting return 0.
    EXPECT_EQ(ControlResourceManager(host, false), 0);
    EXPECT_EQ(ControlResourceManager(host, true), 0);
    memory.services.Install("SCardSvr", host::kServiceStopped, ServiceBehaviour{false, 0, true});
    EXPECT_EQ(ControlResourceManager(host, true), 0);
}

}  // namespace
}  // namespace rdprobe::testing
