// The detection run over simulated readers on virtual COM ports and the simulated card-terminal
// library: records, item numbering, speeds, messages and the stack release before it.
#include <gtest/gtest.h>

#include <memory>

#include "cpl/detect/detection_run.h"
#include "host_fixture.h"
#include "platform/host/posix/posix_libraries.h"
#include "sim/detect/framed_reader.h"
#include "sim/detect/power_on_reader.h"
#include "tools/rdprobe/sim_scenario.h"

namespace rdprobe::testing {
namespace {

// Path in the fake Windows directory where detection reads [Parameters] and the reader-kind
// sections.
constexpr const char* kIni = "C:\\WINDOWS\\rdprobe.ini";

// Copies an item's text fields into strings so items compare with == and print readably on
// failure.
struct ItemView {
    std::string name;
    int kind;
    char mode;
    std::string address;
    std::string portText;
    std::string ownerName;
    std::string description;
    bool operator==(const ItemView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ItemView& item) {
    return out << item.name << "/" << item.kind << "/" << item.mode << "/" << item.address << "/"
               << item.portText << "/" << item.ownerName << "/" << item.description;
}

// Walks the record's list in link order, which is the order detection appended items.
std::vector<ItemView> Items(const PortRecord& record) {
    std::vector<ItemView> items;
    for (const LogicalItem* item = record.items; item != nullptr; item = item->next) {
        items.push_back({item->name, item->kind, item->modeLetter, item->address, item->portText,
                         item->ownerName, item->description});
    }
    return items;
}

std::vector<std::string> Names(const PortRecord& record) {
    std::vector<std::string> names;
    for (const ItemView& item : Items(record)) names.push_back(item.name);
    return names;
}

// Joins the in-memory host with the simulated terminal library and simulated framed readers
// attached to fake COM ports.
class DetectionRunTest : public HostTest {
  protected:
    // Terminal(std::nullopt) gives each test a known terminal configuration; tests call Terminal
    // again to set an identification.
    void SetUp() override {
        std::uint32_t error = 0;
        terminalLibrary_ = libraries_.Load("ctscrw95", error);
        ASSERT_NE(terminalLibrary_, nullptr);
        configureTerminal_ = reinterpret_cast<int (*)(const char*)>(
            libraries_.Symbol(terminalLibrary_, "CtSimConfigure", error));
        ASSERT_NE(configureTerminal_, nullptr);
        Terminal(std::nullopt);
    }
    // Resets the terminal library, releases it and frees the result.
    void TearDown() override {
        configureTerminal_(nullptr);
        libraries_.Release(terminalLibrary_);
        CleanUp(&result);
    }
    void Terminal(const std::optional<std::string>& identification) {
        ASSERT_EQ(configureTerminal_(rdprobe_tool::TerminalConfigText(identification).c_str()), 1);
    }
    // Builds a framed reader that answers at the given speed with the given device code, plus
    // peripheral nodes with their own codes, and attaches it to the port; framed_ owns it for the
    // whole test since the port only holds a pointer.
    sim::detect::FramedReader& Framed(int port, int code, std::uint32_t speed,
                                      std::map<int, int> peripherals = {}) {
        sim::detect::FramedReaderOptions options;
        options.baudRate = speed;
        options.reader.deviceCode = static_cast<std::uint8_t>(code);
        for (const auto& [node, nodeCode] : peripherals) {
            options.peripherals[node].deviceCode = static_cast<std::uint8_t>(nodeCode);
        }
        auto reader = std::make_unique<sim::detect::FramedReader>(options);
        memory.comPorts.Add(port, reader.get());
        framed_.push_back(std::move(reader));
        return *framed_.back();
    }
    // Runs detection into result with the optional progress format and window title; the third
    // argument stays null.
    void Detect(const char* format = nullptr, const char* title = nullptr) {
        DeviceDetection(detectHost_, &result, nullptr, format, title);
    }

    DetectionResult result{nullptr, 0};
    platform::posix::PosixLibraries libraries_;
    // Uses the base fixture's fakes except libraries_, so detection loads the simulated terminal
    // library.
    host::Host detectHost_{memory.windowsDirectory, memory.profiles,  memory.comPorts,
                           memory.clock,            libraries_,       memory.prompts,
                           memory.progressWindows,  memory.debugOutput, memory.systemRestart,
                           memory.registry,         memory.services,  memory.processes,
                           memory.devices,          memory.systemVersion, memory.files,
                           memory.dialogs};

  private:
    host::LibraryHandle terminalLibrary_ = nullptr;
    int (*configureTerminal_)(const char*) = nullptr;
    std::vector<std::unique_ptr<sim::detect::FramedReader>> framed_;
};

// Nb_Com=2 gives records for COM1 and COM2 plus one for the terminal; no reader answers, so all
// three stay empty, each step's window ends hidden with the caller's title set once, and COM2 is
// left closed.
TEST_F(DetectionRunTest, OneRecordPerPortAndOneForTheTerminalEachWithItsProgressWindow) {
    memory.profiles.SetFile(kIni, "[Parameters]\nNb_Com=2\n");
    memory.comPorts.Add(2);
    Detect(nullptr, "Probe");
    ASSERT_EQ(result.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(result.records[i].items, nullptr);
    const auto& windows = memory.progressWindows.Windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].spec.text, "Testing COM1...");
    EXPECT_EQ(windows[1].spec.text, "Testing COM2...");
    EXPECT_EQ(windows[2].spec.text, "Testing PCMCIA ports...");
    for (const auto& window : windows) {
        EXPECT_FALSE(window.shown);
        EXPECT_EQ(window.titles, std::vector<std::string>{"Probe"});
    }
    EXPECT_FALSE(memory.comPorts.IsOpen(2));
}

TEST_F(DetectionRunTest, AReaderIsFoundAtTheSpeedItAnswersAndGetsItsKindsItems) {
    // The reader answers only at 19200 with code 22; FIRST carries another code and OXLET is the
    // first section matching 22, so TWIN is unused, and Address0's card entry gives a card item
    // with its presence item, both described with Slot 1.
    memory.profiles.SetFile(kIni,
                            "[Parameters]\nNb_Com=1\nSpeed=9600 ,19200\nDevice=FIRST,OXLET,TWIN\n"
                            "[FIRST]\nCodeDevice=21\n"
                            "[OXLET]\nCodeDevice=22\nDriverName=scrkv5t.sys\nLibraryName=lib\n"
                            "CodeConfig=5\nAddress=0\nAddress0=card,Slot 1\n"
                            "[TWIN]\nCodeDevice=22\nAddress=0\nAddress0=PPL,x\n");
    Framed(1, 22, 19200);
    Detect();
    const PortRecord& record = result.records[0];
    EXPECT_EQ(record.speed, 19200u);
    EXPECT_EQ(record.port, 1);
    EXPECT_STREQ(record.readerKind, "OXLET");
    EXPECT_STREQ(record.driverName, "scrkv5t.sys");
    EXPECT_STREQ(record.terminalInfo, "");
    EXPECT_EQ(Items(record),
              (std::vector<ItemView>{{"Orvi Oxlet 0", Card, 'u', "0", "com1", "", "Card\t\tSlot 1"},
                                     {"ICCP1", CardPresence, 's', "", "", "Orvi Oxlet 0",
                                      "Card Presence\tSlot 1"}}));
    EXPECT_STREQ(record.items->libraryName, "lib");
    EXPECT_EQ(record.items->codeConfig, 5);
    // The silent first speed cost its time-outs before the answer at 19200.
    EXPECT_GT(memory.clock.TickCount(), 2 * kAnswerLimitMs);
}

// Numbers run on across records: COM1 gets Oxlet 0 and ICCP1, then COM3 gets PPL2, Oxlet 1, ICCP2
// for address w and PPL3, Oxlet 2, ICCP3 for node 2, whose code matches; node 5 answers 40 and
// gets nothing, and COM2 has no reader.
TEST_F(DetectionRunTest, ItemNumbersRunOnAcrossReadersAndEntryTypes) {
    memory.profiles.SetFile(kIni,
                            "[Parameters]\nNb_Com=3\nDevice=OXLET,PPL\n"
                            "[OXLET]\nCodeDevice=22\nAddress=0\nAddress0=CARD,a\n"
                            "[PPL]\nCodeDevice=23\nAddress=w,2,5\nAddressw=PPL,k\n"
                            "Address2=PERIPHPPL,pad\nAddress5=periphppl,gone\n");
    Framed(1, 22, 9600);
    Framed(3, 23, 9600, {{2, 23}, {5, 40}});
    Detect();
    EXPECT_EQ(Names(result.records[0]), (std::vector<std::string>{"Orvi Oxlet 0", "ICCP1"}));
    EXPECT_EQ(result.records[1].items, nullptr);
    const std::vector<ItemView> items = Items(result.records[2]);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], (ItemView{"PPL2", Peripheral, 'u', "w", "com3", "", "k"}));
    EXPECT_EQ(items[1], (ItemView{"Orvi Oxlet 1", Card, 'u', "", "com3", "", "Card\t\tk"}));
    EXPECT_EQ(items[2].name, "ICCP2");
    EXPECT_EQ(items[3], (ItemView{"PPL3", Peripheral, 'u', "2", "com3", "", "pad"}));
    EXPECT_EQ(items[4].name, "Orvi Oxlet 2");
    EXPECT_EQ(items[5].name, "ICCP3");
}

// Code 0x63 matches no section: one information box names it, and the single identify command
// shows 19200 was never tried.
TEST_F(DetectionRunTest, AnUnknownCodeIsReportedOnceAndNoOtherSpeedIsTried) {
    memory.profiles.SetFile(kIni, "[Parameters]\nNb_Com=1\nSpeed=9600,19200\nDevice=OXLET\n"
                                  "[OXLET]\nCodeDevice=22\n");
    sim::detect::FramedReader& reader = Framed(1, 0x63, 9600);
    Detect();
    ASSERT_EQ(memory.prompts.Asked().size(), 1u);
    EXPECT_EQ(memory.prompts.Asked()[0].text, "Device 0x63 (unknown) in Com1 with 9600 bauds.");
    EXPECT_EQ(memory.prompts.Asked()[0].caption, "PLUGPLAY");
    EXPECT_EQ(memory.prompts.Asked()[0].icon, host::Icon::Information);
    EXPECT_EQ(reader.IdentifyCommands(), 1);
    EXPECT_EQ(result.records[0].items, nullptr);
}

// The power-on reader is filed under ZQM at 9600 and the terminal under VANTOR_II at port 0, its
// info being what follows "ID: "; the PERIPHPPL address yields no item, leaving three.
TEST_F(DetectionRunTest, PowerOnReaderAndCardTerminalUseTheirFixedSections) {
    memory.profiles.SetFile(kIni, "[Parameters]\nNb_Com=1\n[ZQM]\nDriverName=z.sys\nAddress=0\n"
                                  "Address0=CARD,z\n[VANTOR_II]\nAddress=W,1\nAddressW=PPL,t\n"
                                  "Address1=PERIPHPPL,never\n");
    sim::detect::PowerOnReader powerOn;
    memory.comPorts.Add(1, &powerOn);
    Terminal("ORVI PCMCIA CT SLOT 0 ID: VT2-01 F2.10");
    Detect();
    EXPECT_STREQ(result.records[0].readerKind, "ZQM");
    EXPECT_EQ(result.records[0].speed, 9600u);
    const PortRecord& terminal = result.records[1];
    EXPECT_EQ(terminal.port, 0);
    EXPECT_STREQ(terminal.readerKind, "VANTOR_II");
    EXPECT_STREQ(terminal.terminalInfo, "VT2-01 F2.10");
    const std::vector<ItemView> items = Items(terminal);
    ASSERT_EQ(items.size(), 3u);  // the addressed peripheral cannot answer without a port
    EXPECT_EQ(items[0].portText, "com0");
    EXPECT_EQ(items[1].portText, "pcmcia");
    EXPECT_EQ(items[1].name, "Orvi Oxlet 1");
}

// The identification ends right after "ID: ", so there is no info text; Nb_Com=0 leaves only the
// terminal record.
TEST_F(DetectionRunTest, AShortTerminalIdentificationLeavesNoTerminalInfo) {
    memory.profiles.SetFile(kIni, "[Parameters]\nNb_Com=0\n");
    Terminal("ORVI PCMCIA CT SLOT 0 ID: ");  // 26 characters
    Detect();
    ASSERT_EQ(result.count, 1);
    EXPECT_STREQ(result.records[0].readerKind, "VANTOR_II");
    EXPECT_STREQ(result.records[0].terminalInfo, "");
}

// Negative and zero counts leave just the terminal record and a huge count is capped at
// kMaxComPorts ports plus the terminal; CleanUp runs first in each pass because result is reused.
TEST_F(DetectionRunTest, PortCountsOutsideTheProbeableRangeAreBounded) {
    const struct {
        const char* nbCom;
        int records;
    } cases[] = {{"-3", 1}, {"0", 1}, {"100000", kMaxComPorts + 1}};
    for (const auto& c : cases) {
        CleanUp(&result);
        memory.profiles.SetFile(kIni, std::string("[Parameters]\nNb_Com=") + c.nbCom + "\n");
        Detect();
        EXPECT_EQ(result.count, c.records) << c.nbCom;
    }
}

// Only the first %d becomes the port number and %% becomes %; %s, %n and the second %d appear as
// plain text.
TEST_F(DetectionRunTest, ACallersProgressFormatIsShownNotInterpreted) {
    memory.profiles.SetFile(kIni, "[Parameters]\nNb_Com=1\n");
    Detect("%s %n 100%% port %d of %d");
    EXPECT_EQ(memory.progressWindows.Windows()[0].spec.text, "%s %n 100% port 1 of %d");
}

// A registered scrkv5t driver and a running smart-card service process lead to a restart question;
// answering No sets detectionCancelled, leaves the result empty and never opens COM1.
TEST_F(DetectionRunTest, ADeclinedRestartLeavesTheResultEmptyAndProbesNothing) {
    CreateKey(std::string(kServices) + "\\VxD\\scrkv5t");
    CreateKey(std::string(kServices) + "\\scrkv5t\\Device0");
    memory.processes.processes = {{"C:\\WINDOWS\\SYSTEM\\SCARDSVR.EXE", 5}};
    memory.prompts.Answer(host::Answer::No);
    memory.comPorts.Add(1);
    Detect();
    EXPECT_EQ(result.records, nullptr);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(detectionCancelled, 1);
    EXPECT_EQ(memory.comPorts.Log(1).opens, 0);
}

// With isWindowsNT set, kind A's driver Oxl3nt4.sys leads to the Oxl3nt4 service being removed and
// the smart-card service being stopped; kind B's driver has no matching service.
TEST_F(DetectionRunTest, OnWindowsNTEachKindsDriverServiceIsReleasedBeforeProbing) {
    isWindowsNT = 1;
    memory.profiles.SetFile(kIni, "[Parameters]\nNb_Com=0\nDevice=A,B\n[A]\nDriverName=Oxl3nt4.sys\n"
                                  "[B]\nDriverName=plain\n");
    memory.services.Install("SCardSvr", host::kServiceRunning);
    memory.services.Install("Oxl3nt4", host::kServiceRunning);
    Detect();
    EXPECT_EQ(memory.services.Find("Oxl3nt4"), nullptr);
    EXPECT_EQ(memory.services.Find("SCardSvr")->state, host::kServiceStopped);
}

}  // namespace
}  // namespace rdprobe::testing
