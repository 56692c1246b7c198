// Windows 95 registration and the release of the running reader stack before a detection, on
// both platforms, checked against the registry, the driver model and the questions asked.
#include <gtest/gtest.h>

#include <cstring>

#include "cpl/config/reader_stack.h"
#include "cpl/config/vxd_registration.h"
#include "host_fixture.h"

namespace rdprobe::testing {
namespace {

using platform::services::ServiceBehaviour;

// Services subkey that holds one DeviceN subkey per registered port, each with a binary Port byte;
// the VxD subkey below holds StaticVxD and Start.
const std::string kScrkServices = std::string(kServices) + "\\scrkv5t";
const std::string kScrkVxd = std::string(kServices) + "\\VxD\\scrkv5t";

class VxdRegistrationTest : public HostTest {};

// Device0 and Device1 already exist, so the two ports that have a driver go to Device2 and Device3
// in record order, and the existing subkeys gain no Port value.
TEST_F(VxdRegistrationTest, EachPortTakesTheFirstUnusedDeviceSubkeyWithItsIndexByte) {
    CreateKey(kScrkServices + "\\Device0");
    CreateKey(kScrkServices + "\\Device1");
    DetectionResult result{AllocateRecords(3), 3};
    for (int i : {0, 2}) {
        result.records[i].port = i == 0 ? 3 : 0;  // COM3 and the card terminal
        CopyText(result.records[i].driverName, "scrkv5t.sys");
        AppendItem(result.records[i]);
    }
    EXPECT_EQ(RegisterDetectedVxds(memory.registry, result), 1);
    EXPECT_EQ(Type(kScrkServices + "\\Device2", "Port"), host::kRegBinary);
    // The Port byte is the port number less one, wrapped to a byte: COM3 stores 2, and port 0, the
    // card terminal, stores 255.
    EXPECT_EQ(Bytes(kScrkServices + "\\Device2", "Port"), (std::vector<std::uint8_t>{2}));
    EXPECT_EQ(Bytes(kScrkServices + "\\Device3", "Port"), (std::vector<std::uint8_t>{255}));
    EXPECT_FALSE(Bytes(kScrkServices + "\\Device0", "Port"));
    EXPECT_EQ(Bytes(kScrkVxd, "StaticVxD"), Text("scrkv5t.vxd", true));
    EXPECT_EQ(Bytes(kScrkVxd, "Start"), (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(Bytes(std::string(kServices) + "\\VxD\\smclib", "StaticVxD"),
              Text("smclib.vxd", true));
    EXPECT_EQ(Type(std::string(kServices) + "\\VxD\\smclib", "Start"), host::kRegBinary);
    EXPECT_EQ(memory.registry.OpenHandles(), 0u);
    CleanUp(&result);
}

TEST_F(VxdRegistrationTest, AnIndexWhoseByteWouldNameAnotherPortIsNotStored) {
    RegisterVxdReader(memory.registry, "scrkv5t", 255);  // COM256 would read as the terminal
    RegisterVxdReader(memory.registry, "scrkv5t", -2);
    // Neither index is stored, and the services key is not even created.
    EXPECT_FALSE(KeyExists(kScrkServices));
}

TEST_F(VxdRegistrationTest, TheRunOnceValueCountsItsTextWithoutTheNul) {
    EXPECT_EQ(AddRunOnceEntry(memory.registry, memory.debugOutput, "rdprobe", "C:\\X"), 0u);
    // The stored bytes hold the text without a terminating NUL, unlike the StaticVxD values, which
    // are checked with Text(..., true).
    EXPECT_EQ(Bytes(kRunOnceKeyPath, "rdprobe"), Text("C:\\X", false));
    host::RegistryKey software = 0;
    memory.registry.OpenKey(host::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                            host::kKeyAllAccess, software);
    memory.registry.DeleteKey(software, "RunOnce");
    memory.registry.CloseKey(software);
    // Once RunOnce is deleted, the call fails with a nonzero code rather than creating the key,
    // and it logs the failing RegOpenKeyEx to the debug output.
    EXPECT_EQ(AddRunOnceEntry(memory.registry, memory.debugOutput, "rdprobe", "C:\\X"), 2u);
    EXPECT_NE(memory.debugOutput.written.find("GetLastError:RegOpenKeyEx()"), std::string::npos);
}

class Windows95ReleaseTest : public HostTest {
  protected:
    // The three keys and the attached driver are what the release needs to treat the driver as
    // configured; each case in the next test drops one of the keys.
    void ConfigureDriver() {
        CreateKey(kScrkVxd);
        CreateKey(kScrkServices + "\\Device0");
        memory.devices.AttachReaderDriver();
    }
    bool Release() { return ReleaseReaderStack(host, nullptr); }
};

// Whichever key is missing, the release succeeds without taking a process snapshot, opening the
// driver or leaving a restart pending, and the services key is gone afterwards in every case.
TEST_F(Windows95ReleaseTest, WithoutAConfiguredDriverNothingIsAskedButTheServicesKeyGoes) {
    const struct {
        const char* what;
        bool vxd, services, device0;
    } cases[] = {{"no VxD key", false, true, true},
                 {"no services key", true, false, false},
                 {"no Device0", true, true, false}};
    for (const auto& c : cases) {
        platform::memory::MemoryHost fresh;
        host::Host freshHost = fresh.host();
        auto create = [&](const std::string& path) {
            host::RegistryKey key = 0;
            host::Disposition disposition{};
            fresh.registry.CreateKey(host::kLocalMachine, path, host::kKeyAllAccess, key, disposition);
            fresh.registry.CloseKey(key);
        };
        if (c.vxd) create(kScrkVxd);
        if (c.services) create(kScrkServices);
        if (c.device0) create(kScrkServices + "\\Device0");
        fresh.devices.AttachReaderDriver();
        EXPECT_TRUE(ReleaseReaderStack(freshHost, nullptr)) << c.what;
        EXPECT_EQ(fresh.processes.snapshots, 0) << c.what;
        EXPECT_EQ(fresh.devices.readerDriver.opensSeen, 0) << c.what;
        EXPECT_EQ(fresh.registry.Find(kScrkServices), nullptr) << c.what;
        EXPECT_EQ(restartPending, 0) << c.what;
    }
}

TEST_F(Windows95ReleaseTest, ADriverThatClosesItsPortsSparesTheRestart) {
    ConfigureDriver();
    // Only EXPLORER.EXE runs, so the resource manager process is not found and the driver is asked
    // to close the ports.
    memory.processes.processes = {{"C:\\WINDOWS\\EXPLORER.EXE", 12}};
    EXPECT_TRUE(Release());
    EXPECT_TRUE(memory.devices.readerDriver.portsClosed);
    // Exactly one device request goes to the driver, which is opened overlapped and
    // delete-on-close, given a 100-byte output buffer, and closed again.
    EXPECT_EQ(memory.devices.readerDriver.codes, (std::vector<std::uint32_t>{0x3101BC}));
    EXPECT_EQ(memory.devices.readerDriver.openFlags,
              host::kFileFlagOverlapped | host::kFileFlagDeleteOnClose);
    EXPECT_EQ(memory.devices.readerDriver.lastOutputSize, 100u);
    EXPECT_FALSE(memory.devices.readerDriver.open);
    // With the ports closed, no restart is proposed and no question is asked; the services tree is
    // removed while the VxD key stays.
    EXPECT_EQ(restartPending, 0);
    EXPECT_TRUE(memory.prompts.Asked().empty());
    EXPECT_FALSE(KeyExists(kScrkServices));
    EXPECT_TRUE(KeyExists(kScrkVxd));
}

TEST_F(Windows95ReleaseTest, TheCloseRequestIsTheHundredByteBlock) {
    const auto block = MakePortReleaseRequest();
    std::array<std::uint8_t, 100> expected{};
    // Byte 4 holds 23, the length of KV5_CLOSE_PORTS_COMMAND, and the command with its NUL, 24
    // bytes, starts at byte 9; every other byte is zero.
    expected[4] = 23;
    std::memcpy(expected.data() + 9, "KV5_CLOSE_PORTS_COMMAND", 24);
    EXPECT_EQ(block, expected);
}

// Each case keeps the ports from being closed in one way: the resource manager process runs,
// process snapshots are unavailable, the driver does not open, or it refuses the close request.
// Every case ends in one Shut Down Windows prompt that, answered Yes, requests a restart, removes
// the services key and writes a RunOnce command that reopens the rdprobe applet through rundll32.
TEST_F(Windows95ReleaseTest, ARestartIsProposedWhenThePortsCannotBeFreed) {
    const struct {
        const char* what;
        bool snapshots;
        std::vector<host::ProcessEntry> processes;
        bool driverOpens;
        bool driverAccepts;
    } cases[] = {
        {"resource manager runs", true, {{"C:\\WINDOWS\\SYSTEM\\ScardSvr.exe", 40}}, true, true},
        {"no snapshot functions", false, {}, true, true},
        {"driver does not open", true, {}, false, true},
        {"driver refuses", true, {}, true, false},
    };
    for (const auto& c : cases) {
        platform::memory::MemoryHost fresh;
        host::Host freshHost = fresh.host();
        // The RunOnce key is created up front because AddRunOnceEntry fails when it is missing.
        for (const std::string& path : {kScrkVxd, kScrkServices + "\\Device0",
                                       std::string(kRunOnceKeyPath)}) {
            host::RegistryKey key = 0;
            host::Disposition disposition{};
            fresh.registry.CreateKey(host::kLocalMachine, path, host::kKeyAllAccess, key, disposition);
            fresh.registry.CloseKey(key);
        }
        fresh.processes.available = c.snapshots;
        fresh.processes.processes = c.processes;
        fresh.devices.AttachReaderDriver();
        fresh.devices.readerDriver.opens = c.driverOpens;
        fresh.devices.readerDriver.acceptsClosePorts = c.driverAccepts;
        fresh.prompts.Answer(host::Answer::Yes);
        // restartPending is not part of the fresh host, so it is cleared for each case.
        restartPending = 0;
        EXPECT_TRUE(ReleaseReaderStack(freshHost, nullptr)) << c.what;
        EXPECT_EQ(restartPending, 1) << c.what;
        ASSERT_EQ(fresh.prompts.Asked().size(), 1u) << c.what;
        EXPECT_EQ(fresh.prompts.Asked()[0].caption, "Shut Down Windows");
        EXPECT_EQ(fresh.systemRestart.requests, 1) << c.what;
        EXPECT_EQ(fresh.registry.Find(kScrkServices), nullptr) << c.what;
        const auto runOnce = fresh.registry.Value(kRunOnceKeyPath, "rdprobe");
        ASSERT_TRUE(runOnce) << c.what;
        EXPECT_EQ(std::string(runOnce->data.begin(), runOnce->data.end()),
                  "C:\\WINDOWS\\rundll32.exe shell32.dll,Control_RunDLL "
                  "C:\\WINDOWS\\SYSTEM\\rdprobe.CPL");
    }
}

// Answering No makes the release return false and sets detectionCancelled, while restartPending
// still reads 1; the Device0 key stays, no RunOnce value is written and no restart is requested.
TEST_F(Windows95ReleaseTest, ADeclinedRestartCancelsTheDetectionAndChangesNothing) {
    ConfigureDriver();
    memory.processes.processes = {{"SCARDSVR.EXE", 7}};
    memory.prompts.Answer(host::Answer::No);
    EXPECT_FALSE(Release());
    EXPECT_EQ(detectionCancelled, 1);
    EXPECT_EQ(restartPending, 1);
    EXPECT_TRUE(KeyExists(kScrkServices + "\\Device0"));
    EXPECT_FALSE(Bytes(kRunOnceKeyPath, "rdprobe"));
    EXPECT_EQ(memory.systemRestart.requests, 0);
}

// Matching compares the file name after the directory and ignores case. Only the third entry
// matches, since the first has a further extension and the second has none.
TEST(FindProcessTest, MatchesTheFileNameWithoutCaseOrDirectory) {
    platform::memory::MemoryHost memory;
    host::Host host = memory.host();
    memory.processes.processes = {{"C:\\WINDOWS\\SCARDSVR.EXE.BAK", 3},
                                  {"SCARDSVR", 4},
                                  {"C:\\WINDOWS\\SYSTEM\\ScardSvr.exe", 9}};
    EXPECT_EQ(FindProcessId(host, "SCARDSVR.EXE"), 9u);
    EXPECT_EQ(FindProcess(host, "scardsvr.exe"), kProcessRunning);
    EXPECT_EQ(FindProcess(host, "KERNEL32.DLL"), kProcessNotRunning);
    // A null name and missing snapshot functions each give their own code, while a snapshot that
    // fails reads as not running.
    EXPECT_EQ(FindProcess(host, nullptr), kNoProcessName);
    memory.processes.snapshotFails = true;
    EXPECT_EQ(FindProcess(host, "SCARDSVR.EXE"), kProcessNotRunning);
    memory.processes.available = false;
    EXPECT_EQ(FindProcess(host, "SCARDSVR.EXE"), kNoProcessSnapshots);
}

class WindowsNTReleaseTest : public HostTest {
  protected:
    void SetUp() override {
        // Setting isWindowsNT sends the release through services instead of the registry keys that
        // the Windows 95 tests use.
        isWindowsNT = 1;
        // NODOT's driver name has no extension; BUSY's Busy.sys leads to the Busy service
        // installed below.
        memory.profiles.SetFile("C:\\WINDOWS\\rdprobe.ini",
                                "[NODOT]\nDriverName=scrkv5t\n[BUSY]\nDriverName=Busy.sys\n");
    }
};

TEST_F(WindowsNTReleaseTest, TheResourceManagerIsStoppedAndItsResultKept) {
    memory.services.Install("SCardSvr", host::kServiceRunning);
    EXPECT_TRUE(ReleaseReaderStack(host, nullptr));
    EXPECT_EQ(resourceManagerStopped, 1);
    EXPECT_EQ(memory.services.Find("SCardSvr")->state, host::kServiceStopped);
}

TEST_F(WindowsNTReleaseTest, AKindsDriverServiceIsRemovedOrReportedInUse) {
    memory.services.Install("scrkv5t", host::kServiceRunning);
    ReleaseKindDriver(host, nullptr, "NODOT");
    // Although a scrkv5t service runs, a driver name without a dot leads to no stop control being
    // sent.
    EXPECT_EQ(memory.services.Find("scrkv5t")->stopControls, 0);

    // Busy is set up so that its release reports it in use: one error box, owned by the window
    // passed as owner and captioned with the service name.
    memory.services.Install("Busy", host::kServiceRunning, ServiceBehaviour{true, 0, false});
    int owner = 0;
    ReleaseKindDriver(host, &owner, "BUSY");
    ASSERT_EQ(memory.prompts.Asked().size(), 1u);
    const auto& box = memory.prompts.Asked()[0];
    EXPECT_EQ(box.owner, &owner);
    EXPECT_EQ(box.text, "Driver in use by an application,\ncannot performe detection");
    EXPECT_EQ(box.caption, "Busy");
    EXPECT_EQ(box.icon, host::Icon::Error);
}

}  // namespace
}  // namespace rdprobe::testing
