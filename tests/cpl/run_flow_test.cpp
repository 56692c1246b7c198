// The applet's run on simulated readers and a scripted person: what each platform does after
// OK, Cancel or no reader in the result dialog, the restart situations, the early stops, and
// the control-panel protocol.
#include "cpl/ui/run_flow.h"

#include <gtest/gtest.h>

#include <memory>

#include "cpl/ui/control_panel.h"
#include "cpl/ui/dialog_templates.h"
#include "dialog_fixture.h"
#include "sim/detect/framed_reader.h"

namespace rdprobe::testing {
namespace {

using platform::memory::DialogAction;

// The flow test below expects progress windows from COM1 to COM3. OXLET's CodeDevice 22 matches
// the device code that ReaderOn gives each simulated reader. Its driver file name gives the
// "scrkv5t" service that ServicesInstalled looks for.
constexpr const char* kIni =
    "[Parameters]\nNb_Com=3\nSpeed=9600\nDevice=OXLET\n"
    "[OXLET]\nName=Oxlet\nCodeDevice=22\nDriverName=scrkv5t.sys\nLibraryName=lib\n"
    "Speed=9600,115200\nAddress=0\nAddress0=CARD,Slot 1\n";
// Prompt texts are compared whole, so each constant must match the applet's text character for
// character.
constexpr const char* kWelcome =
    "Welcome to Orvi Rdprobe.\n\n A detection of smartcard readers installed on your PC is going "
    "to be performed\n(to test a Oxlet, be sure to have a card inside).\n\n On Windows9x, this "
    "operation requires to reboot.";
constexpr const char* kNoReader =
    "No smart card reader has been detected.\nVerify the connections.";
constexpr const char* kRestart = "Are you sure you want to restart Windows ?";
constexpr const char* kManualWithReader =
    "Your platform is Windows NT 4.0.\n\nDo you want to configure manually Orvi Oxlet3 reader?";
constexpr const char* kManualNoReader =
    "No SmartCard Reader has been detected.\nVerify the connections for Orvi Oxlet reader.\n\n"
    "Do you want to configure manually Orvi Oxlet3 reader?";

enum class Platform { Windows9x, NT4, NT5, Other };

// A system with rdprobe.ini in place, readers plugged in as a test says.
class Applet : public AppletSystem {
  public:
    Applet() { memory.profiles.SetFile(kIniPath, kIni); }

    // Sets the platform id and major version that the applet reads: NT4 and NT5 differ only in the
    // major number.
    void On(Platform platform) {
        switch (platform) {
            case Platform::Windows9x:
                memory.systemVersion.version = {host::kPlatformWindows9x, 4};
                break;
            case Platform::NT4:
                memory.systemVersion.version = {host::kPlatformWindowsNT, 4};
                break;
            case Platform::NT5:
                memory.systemVersion.version = {host::kPlatformWindowsNT, 5};
                break;
            case Platform::Other:
                memory.systemVersion.version = {3, 4};
                break;
        }
    }
    // The port keeps only a raw pointer to the reader. readers_ owns each reader through
    // unique_ptr, so its address stays valid when the vector grows.
    void ReaderOn(int port) {
        sim::detect::FramedReaderOptions options;
        options.baudRate = 9600;
        options.reader.deviceCode = 22;
        readers_.push_back(std::make_unique<sim::detect::FramedReader>(options));
        memory.comPorts.Add(port, readers_.back().get());
    }
    // Windows 95 with an installed reader configuration in use: the release has to restart.
    void InstalledConfigurationInUse() {
        CreateKey(std::string(kServices) + "\\VxD\\scrkv5t");
        CreateKey(std::string(kServices) + "\\scrkv5t\\Device0");
        memory.processes.processes.push_back({"C:\\WINDOWS\\SCARDSVR.EXE", 7});
    }
    // Returns the text of every prompt asked, in the order asked, the welcome first.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& box : memory.prompts.Asked()) texts.push_back(box.text);
        return texts;
    }
    bool ServicesInstalled() const { return memory.services.Find("scrkv5t") != nullptr; }
    bool VxdRegistered() const { return KeyExists(std::string(kServices) + "\\VxD\\scrkv5t"); }

  private:
    std::vector<std::unique_ptr<sim::detect::FramedReader>> readers_;
};

// The fixture is itself an Applet, so single-scenario tests call On, ReaderOn and memory directly.
// The table test builds a fresh Applet per case.
class RunFlowTest : public ::testing::Test, public Applet {};

// NoReader plugs in no reader, so detection finds nothing and no result dialog opens. Its scripted
// Cancel press is never used.
enum class Choice { Ok, Cancel, NoReader };

struct FlowCase {
    Platform platform;
    Choice choice;
    bool services;
    bool vxds;
    // Prompts expected after the welcome, in order. Empty means the run ends silently once the
    // dialog closes.
    std::vector<std::string> questionsAfterWelcome;
};

TEST_F(RunFlowTest, WhatFollowsTheResultDialogOnEachPlatform) {
    using S = std::vector<std::string>;
    // Only OK on 9x registers the VxD and asks to restart. OK on NT4 and NT5 installs the
    // services. NT4 offers manual setup even after OK or Cancel. NT5 adds no prompt.
    const FlowCase cases[] = {
        {Platform::Windows9x, Choice::Ok, false, true, S{kRestart}},
        {Platform::Windows9x, Choice::Cancel, false, false, S{}},
        {Platform::Windows9x, Choice::NoReader, false, false, S{kNoReader}},
        {Platform::NT4, Choice::Ok, true, false, S{kManualWithReader}},
        {Platform::NT4, Choice::Cancel, false, false, S{kManualWithReader}},
        {Platform::NT4, Choice::NoReader, false, false, S{kManualNoReader}},
        {Platform::NT5, Choice::Ok, true, false, S{}},
        {Platform::NT5, Choice::Cancel, false, false, S{}},
        {Platform::NT5, Choice::NoReader, false, false, S{}},
        // Neither family: OK ends as Cancel does.
        {Platform::Other, Choice::Ok, false, false, S{}},
        {Platform::Other, Choice::NoReader, false, false, S{kNoReader}},
    };
    for (const FlowCase& c : cases) {
        // The trace number is platform * 10 + choice, so 12 means NT4 with no reader.
        SCOPED_TRACE(static_cast<int>(c.platform) * 10 + static_cast<int>(c.choice));
        // A new Applet per case keeps the registry, services, prompts and dialogs of one case out
        // of the next.
        Applet run;
        run.On(c.platform);
        if (c.choice != Choice::NoReader) run.ReaderOn(2);
        // COM1 exists with no reader attached, so the scan passes an empty port before reaching
        // the reader on COM2.
        run.memory.comPorts.Add(1);
        run.memory.prompts.Answer(host::Answer::Ok);
        run.memory.dialogs.Script(
            DialogAction::Press(c.choice == Choice::Ok ? host::kIdOk : host::kIdCancel));
        int parent = 0;
        // Every row accepts the welcome, so StartApp returns 1 whatever happens after the dialog.
        EXPECT_EQ(StartApp(run.host, &parent), 1);
        std::vector<std::string> texts = run.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), kWelcome);
        texts.erase(texts.begin());
        EXPECT_EQ(texts, c.questionsAfterWelcome);
        EXPECT_EQ(run.ServicesInstalled(), c.services);
        EXPECT_EQ(run.VxdRegistered(), c.vxds);
        EXPECT_EQ(run.memory.dialogs.Runs().size(), c.choice == Choice::NoReader ? 0u : 1u);
        // No row triggers a restart, even where the restart question is asked.
        EXPECT_EQ(run.memory.systemRestart.requests, 0);
        EXPECT_EQ(run.memory.registry.OpenHandles(), 0u);
        // The platform flags are library globals; each run sets them from the version, so they
        // describe the last case run.
        EXPECT_EQ(isWindowsNT, c.platform == Platform::NT4 || c.platform == Platform::NT5 ? 1 : 0);
        EXPECT_EQ(isWindows9x, c.platform == Platform::Windows9x ? 1 : 0);
        for (const auto& box : run.memory.prompts.Asked()) {
            // Only "Rdprobe" prompts are required to be owned by the parent passed to StartApp.
            // Other captions, such as "Shut Down Windows", are not checked here.
            if (box.caption == "Rdprobe") {
                EXPECT_EQ(box.owner, &parent);
            }
        }
    }
}

TEST_F(RunFlowTest, TheResultDialogShowsTheDetectionWithAProgressWindowPerPort) {
    On(Platform::NT5);
    memory.comPorts.Add(1);
    ReaderOn(3);
    memory.prompts.Answer(host::Answer::Ok);
    memory.dialogs.Script(DialogAction::Select(kIdSpeedList, "115200"));
    memory.dialogs.Script(DialogAction::Press(host::kIdOk));
    EXPECT_EQ(StartApp(host, nullptr), 1);
    const auto& windows = memory.progressWindows.Windows();
    // At least three windows must exist before windows[2] is read. COM2 is the second and COM3 the
    // third.
    ASSERT_GE(windows.size(), 3u);
    EXPECT_EQ(windows[0].spec.text, "Testing COM1...");
    EXPECT_EQ(windows[2].spec.text, "Testing COM3...");
    const auto& run = memory.dialogs.Runs().at(0);
    EXPECT_EQ(run.templateId, kResultTemplate);
    // 100 is the NT OK code. The driver parameter then holds the reader's port, COM3, without a
    // NUL.
    EXPECT_EQ(run.endCode, 100);
    EXPECT_EQ(Entries(*run.view, kIdPortList), std::vector<std::string>{"com3"});
    EXPECT_EQ(Selected(*run.view, kIdSpeedList), "115200");
    EXPECT_EQ(Bytes(std::string(kServices) + "\\scrkv5t\\Parameters", "Device0"),
              Text("COM3", false));
}

TEST_F(RunFlowTest, WithoutRdprobeIniOnlyTheErrorIsShown) {
    // Moving the Windows directory makes the profile file unfindable, so the run stops at the
    // error box and scans no port.
    memory.windowsDirectory.path = "C:\\ELSEWHERE";
    ReaderOn(1);
    // Even this stop returns 1, unlike a declined welcome.
    EXPECT_EQ(StartApp(host, nullptr), 1);
    ASSERT_EQ(memory.prompts.Asked().size(), 1u);
    const auto& box = memory.prompts.Asked()[0];
    EXPECT_EQ(box.text, "Cannot find \"Rdprobe.ini\" file  in Windows directory.");
    EXPECT_EQ(box.caption, "Rdprobe");
    EXPECT_EQ(box.icon, host::Icon::Error);
    EXPECT_TRUE(memory.progressWindows.Windows().empty());
}

TEST_F(RunFlowTest, AWelcomeNotAnsweredOkStopsBeforeTheDetection) {
    ReaderOn(1);
    memory.prompts.Answer(host::Answer::Cancel);
    // Declining the welcome returns 0 and stops before any progress window or dialog.
    EXPECT_EQ(StartApp(host, nullptr), 0);
    const auto& box = memory.prompts.Asked().at(0);
    EXPECT_EQ(box.buttons, host::Buttons::OkCancel);
    EXPECT_EQ(box.icon, host::Icon::Information);
    EXPECT_TRUE(memory.progressWindows.Windows().empty());
    EXPECT_TRUE(memory.dialogs.Runs().empty());
}

TEST_F(RunFlowTest, ARefusedRestartBeforeTheDetectionEndsEveryRunOfTheLibrary) {
    On(Platform::Windows9x);
    ReaderOn(1);
    InstalledConfigurationInUse();
    // Both runs share one library. After the first refusal, the second run must still end with the
    // "not complete" message.
    for (int runNumber = 0; runNumber < 2; ++runNumber) {
        memory.prompts.Answer(host::Answer::Ok);  // welcome
        memory.prompts.Answer(host::Answer::No);  // restart before the detection
        EXPECT_EQ(StartApp(host, nullptr), 0);
        EXPECT_EQ(memory.prompts.Asked().back().text,
                  "The SmartCard Reader detection is not complete");
    }
    // detectionCancelled is 1 after two refusals, not 2.
    EXPECT_EQ(detectionCancelled, 1);
    EXPECT_TRUE(memory.dialogs.Runs().empty());
    EXPECT_EQ(memory.systemRestart.requests, 0);
    // The refusal stops the run before anything new is registered under the VxD key.
    EXPECT_FALSE(KeyExists(std::string(kServices) + "\\VxD\\scrkv5t\\Device0"));
}

// A Yes before detection sets restartPending, which skips registration. After the dialog, OK and
// Cancel both lead to the restart question.
TEST_F(RunFlowTest, APendingRestartSkipsTheRegistrationAndAsksToRestart) {
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        Applet run;
        run.On(Platform::Windows9x);
        run.ReaderOn(1);
        run.InstalledConfigurationInUse();
        // These globals outlive an Applet and are left set by other tests, such as the refusal
        // test above, so they are cleared before each pass.
        restartPending = 0;
        detectionCancelled = 0;
        run.memory.prompts.Answer(host::Answer::Ok);   // welcome
        run.memory.prompts.Answer(host::Answer::Yes);  // restart before the detection
        run.memory.prompts.Answer(host::Answer::Yes);  // restart after the dialog
        run.memory.dialogs.Script(DialogAction::Press(ok ? host::kIdOk : host::kIdCancel));
        EXPECT_EQ(StartApp(run.host, nullptr), 1);
        EXPECT_EQ(restartPending, 1);
        EXPECT_EQ(run.memory.prompts.Asked().back().text, kRestart);
        EXPECT_EQ(run.memory.prompts.Asked().back().caption, "Shut Down Windows");
        // The release removed the configuration in use; nothing registered it again.
        EXPECT_FALSE(run.KeyExists(std::string(kServices) + "\\scrkv5t"));
        // Two restart requests, one for each Yes.
        EXPECT_EQ(run.memory.systemRestart.requests, 2);
    }
}

TEST_F(RunFlowTest, ADialogThatCannotBeShownWritesNothingAndGoesOnToTheManualOffer) {
    On(Platform::NT4);
    ReaderOn(1);
    // If the dialog cannot be shown, no service is installed and the run still reaches the NT4
    // manual offer.
    memory.dialogs.failToShow = true;
    memory.prompts.Answer(host::Answer::Ok);
    EXPECT_EQ(StartApp(host, nullptr), 1);
    EXPECT_FALSE(ServicesInstalled());
    EXPECT_EQ(memory.prompts.Asked().back().text, kManualWithReader);
}

TEST_F(RunFlowTest, SetupDeviceDetectionRunsAsStartAppWhateverItsText) {
    On(Platform::NT5);
    ReaderOn(1);
    int parent = 0;
    // The text argument is ignored: an empty text and any other text both run the whole applet.
    for (const char* text : {"", "anything at all"}) {
        memory.prompts.Answer(host::Answer::Ok);
        memory.dialogs.Script(DialogAction::Press(host::kIdCancel));
        EXPECT_EQ(SetupDeviceDetection(host, &parent, text), 1);
    }
    memory.prompts.Answer(host::Answer::Cancel);
    EXPECT_EQ(SetupDeviceDetection(host, &parent, "x"), 0);
    // Three welcome prompts, one per call. Only the first two accepted the welcome, so only two
    // result dialogs ran.
    ASSERT_EQ(memory.prompts.Asked().size(), 3u);
    for (const auto& box : memory.prompts.Asked()) {
        EXPECT_EQ(box.text, kWelcome);
        EXPECT_EQ(box.owner, &parent);
    }
    EXPECT_EQ(memory.dialogs.Runs().size(), 2u);
}

TEST_F(RunFlowTest, TheControlPanelProtocol) {
    int window = 0;
    // Init and GetCount both answer 1, so the panel shows one applet.
    EXPECT_EQ(CPlApplet(host, &window, kCplInit, 0, 0), 1);
    EXPECT_EQ(CPlApplet(host, &window, kCplGetCount, 0, 0), 1);
    CPLINFO info{-1, -1, -1, -1};
    // lParam carries the address of the CPLINFO, which Inquire fills with the icon, name and info
    // ids and lData 0. It returns 0.
    EXPECT_EQ(CPlApplet(host, &window, kCplInquire, 0, reinterpret_cast<std::intptr_t>(&info)), 0);
    EXPECT_EQ(info.idIcon, 1);
    EXPECT_EQ(info.idName, 10);
    EXPECT_EQ(info.idInfo, 20);
    EXPECT_EQ(info.lData, 0);
    EXPECT_EQ(CPlApplet(host, &window, kCplInquire, 0, 0), 0);  // nowhere to write: nothing
    CPLINFO untouched{-1, -1, -1, -1};
    // Select, Stop, Exit, NewInquire and the unknown message 99 each return 0, ask nothing and
    // leave the structure unwritten.
    for (const unsigned message : {kCplSelect, kCplStop, kCplExit, kCplNewInquire, 99u}) {
        EXPECT_EQ(CPlApplet(host, &window, message, 0, reinterpret_cast<std::intptr_t>(&untouched)),
                  0)
            << message;
    }
    EXPECT_EQ(untouched.idName, -1);
    EXPECT_TRUE(memory.prompts.Asked().empty());
    // A double click runs the applet owned by the panel's window; its result is not passed on.
    memory.prompts.Answer(host::Answer::Cancel);
    EXPECT_EQ(CPlApplet(host, &window, kCplDblclk, 0, 0), 0);
    ASSERT_EQ(memory.prompts.Asked().size(), 1u);
    EXPECT_EQ(memory.prompts.Asked()[0].owner, &window);
}

}  // namespace
}  // namespace rdprobe::testing
