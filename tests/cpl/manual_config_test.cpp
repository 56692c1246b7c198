// The manual configuration: the question, the rows read from the installed driver services,
// the refusal of a COM port chosen twice, and what OK does to the services.
#include "cpl/ui/manual_config.h"

#include <gtest/gtest.h>

#include "cpl/ui/dialog_templates.h"
#include "dialog_fixture.h"

namespace rdprobe::testing {
namespace {

using platform::memory::DialogAction;

// A row holds the texts selected in one row's reader list and port list.
struct Row {
    std::string reader;
    std::string port;
    bool operator==(const Row&) const = default;
};
// googletest uses this operator to print rows when an EXPECT fails.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.reader << "/" << row.port;
}
using Rows = std::vector<Row>;

std::string ServiceKey(const std::string& name) {
    return std::string(kServices) + "\\" + name;
}

class ManualConfigTest : public DialogTest {
  protected:
    // SCardSvr starts out running, so the tests can see whether OK stops it or restarts it.
    void SetUp() override { memory.services.Install("SCardSvr", host::kServiceRunning); }

    // A driver service as an earlier configuration left it.
    void Installed(const char* name, std::uint32_t start,
                   std::initializer_list<const char*> ports) {
        memory.services.Install(name, host::kServiceStopped);
        ASSERT_TRUE(WriteServiceDword(memory.registry, name, "Start", start));
        int index = 0;
        for (const char* port : ports) {
            // Ports are stored as Device0, Device1, … in the order given.
            const std::string value = "Device" + std::to_string(index++);
            ASSERT_TRUE(WriteServiceParameter(memory.registry, name, value.c_str(), port));
        }
    }
    // Answers Yes and runs the dialog with `actions`.
    void Open(std::initializer_list<DialogAction> actions) {
        // The question is answered Yes so that the dialog opens and runs the scripted actions.
        // Open then expects the call to return 1.
        memory.prompts.Answer(host::Answer::Yes);
        for (const DialogAction& action : actions) memory.dialogs.Script(action);
        EXPECT_EQ(OfferManualConfiguration(host, nullptr, 0), 1);
    }
    static Rows RowsOf(const host::DialogView& view) {
        Rows rows;
        // A list with nothing selected reads "(none)" through Selected.
        for (int row = 0; row < kManualRows; ++row) {
            rows.push_back(
                {Selected(view, ManualReaderList(row)), Selected(view, ManualPortList(row))});
        }
        return rows;
    }
    const host::DialogView& Last() const { return *memory.dialogs.Runs().back().view; }
    std::optional<std::vector<std::uint8_t>> Device(const char* service, const char* value) const {
        return Bytes(ServiceKey(service) + "\\Parameters", value);
    }
    std::optional<std::vector<std::uint8_t>> Start(const char* service) const {
        return Bytes(ServiceKey(service), "Start");
    }
    // Only the low byte is kept, so this matches the stored little-endian bytes only for values
    // below 256.
    static std::vector<std::uint8_t> Dword(std::uint32_t value) {
        return {static_cast<std::uint8_t>(value), 0, 0, 0};
    }
};

// A row with nothing configured shows reader None and port Disable.
const Row kEmpty{"None", "Disable"};

TEST_F(ManualConfigTest, TheQuestionNamesTheSituationAndNoOpensNothing) {
    memory.prompts.Answer(host::Answer::No);
    int parent = 0;
    // The call returns 1 even after the answer No.
    EXPECT_EQ(OfferManualConfiguration(host, &parent, 1), 1);
    memory.prompts.Answer(host::Answer::No);
    OfferManualConfiguration(host, &parent, 0);
    const auto& asked = memory.prompts.Asked();
    ASSERT_EQ(asked.size(), 2u);
    // When the third argument is 1, the text says that no reader was detected.
    EXPECT_EQ(asked[0].text,
              "No SmartCard Reader has been detected.\nVerify the connections for Orvi Oxlet "
              "reader.\n\nDo you want to configure manually Orvi Oxlet3 reader?");
    // When the third argument is 0, the text names the platform instead.
    EXPECT_EQ(asked[1].text,
              "Your platform is Windows NT 4.0.\n\nDo you want to configure manually Orvi Oxlet3 "
              "reader?");
    for (const auto& box : asked) {
        EXPECT_EQ(box.owner, &parent);
        EXPECT_EQ(box.caption, "Rdprobe");
        EXPECT_EQ(box.buttons, host::Buttons::YesNo);
        EXPECT_EQ(box.icon, host::Icon::Question);
    }
    // After No, no dialog is ever run.
    EXPECT_TRUE(memory.dialogs.Runs().empty());
}

TEST_F(ManualConfigTest, TheRowsOpenAsTheServicesAreInstalled) {
    struct Case {
        const char* what;
        std::uint32_t oxletStart;  // 0: no Scrkv5t service
        std::initializer_list<const char*> oxletPorts;
        bool oxlet3;  // an Oxl3nt4 service, automatic, on COM4
        Rows rows;
    };
    const Case cases[] = {
        {"nothing installed", 0, {}, false, {kEmpty, kEmpty, kEmpty, kEmpty}},
        {"two ports, then the other type",
         2,
         {"COM1", "COM2"},
         true,
         {{"Oxlet", "COM1"}, {"Oxlet", "COM2"}, {"Oxlet3", "COM4"}, kEmpty}},
        {"demand start shows no port",
         3,
         {"COM1"},
         true,
         {{"Oxlet", "Disable"}, {"Oxlet3", "COM4"}, kEmpty, kEmpty}},
        {"a port that is no choice selects nothing",
         2,
         {"LPT1"},
         false,
         {{"Oxlet", "Disable"}, kEmpty, kEmpty, kEmpty}},
    };
    for (const Case& c : cases) {
        // Each case builds its own FreshSystem, so services and registry values never carry over
        // from one case to the next.
        FreshSystem system;
        platform::memory::MemoryHost& fresh = system.memory;
        host::Host& freshHost = system.host;
        if (c.oxletStart != 0) {
            fresh.services.Install("Scrkv5t", host::kServiceStopped);
            WriteServiceDword(fresh.registry, "Scrkv5t", "Start", c.oxletStart);
            int index = 0;
            for (const char* port : c.oxletPorts) {
                const std::string value = "Device" + std::to_string(index++);
                WriteServiceParameter(fresh.registry, "Scrkv5t", value.c_str(), port);
            }
        }
        if (c.oxlet3) {
            fresh.services.Install("Oxl3nt4", host::kServiceStopped);
            WriteServiceDword(fresh.registry, "Oxl3nt4", "Start", 2);
            WriteServiceParameter(fresh.registry, "Oxl3nt4", "Device0", "COM4");
        }
        fresh.prompts.Answer(host::Answer::Yes);
        // Cancel ends the dialog with code 0, after the rows have been filled from the services.
        fresh.dialogs.Script(DialogAction::Press(host::kIdCancel));
        OfferManualConfiguration(freshHost, nullptr, 0);
        ASSERT_EQ(fresh.dialogs.Runs().size(), 1u) << c.what;
        EXPECT_EQ(fresh.dialogs.Runs()[0].templateId, kManualConfigTemplate);
        EXPECT_EQ(fresh.dialogs.Runs()[0].endCode, 0) << c.what;
        // Scrkv5t rows come first, in the order of their Device values, and Oxl3nt4 rows follow
        // them. With Start 3 the row keeps Disable even though Device0 is set. A port that is not
        // in the list, such as LPT1, also leaves Disable selected.
        EXPECT_EQ(RowsOf(*fresh.dialogs.Runs()[0].view), c.rows) << c.what;
        EXPECT_EQ(Entries(*fresh.dialogs.Runs()[0].view, ManualReaderList(3)),
                  (std::vector<std::string>{"None", "Oxlet", "Oxlet3"}));
        // Every registry key opened to read the services has been closed again.
        EXPECT_EQ(fresh.registry.OpenHandles(), 0u) << c.what;
    }
}

TEST_F(ManualConfigTest, AComUsedTwiceIsRefusedAndTheDialogStaysWithTheChoices) {
    Installed("Scrkv5t", 2, {"COM3"});
    // Row 1 keeps reader None, but its COM1 still counts as a second use of COM1.
    Open({DialogAction::Select(ManualReaderList(0), "Oxlet"),
          DialogAction::Select(ManualPortList(0), "COM1"),
          DialogAction::Select(ManualPortList(1), "COM1"),  // its reader stays None
          DialogAction::Press(host::kIdOk), DialogAction::Escape()});
    // Two messages were shown: the opening question, then the error.
    ASSERT_EQ(memory.prompts.Asked().size(), 2u);
    const auto& error = memory.prompts.Asked()[1];
    EXPECT_EQ(error.text, "Incorrect configuration: same COM is used twice or more!!!");
    EXPECT_EQ(error.caption, "Error");
    EXPECT_EQ(error.owner, nullptr);
    EXPECT_EQ(error.icon, host::Icon::Information);
    // OK did not end the dialog. Escape ended it afterwards with code 0.
    EXPECT_EQ(memory.dialogs.Runs()[0].endCode, 0);
    EXPECT_EQ((RowsOf(Last())[1]), (Row{"None", "COM1"}));
    // Nothing was touched: the service and the resource manager are as they were.
    EXPECT_EQ(Device("Scrkv5t", "Device0"), Text("COM3", false));
    EXPECT_EQ(memory.services.Find("SCardSvr")->state, host::kServiceRunning);
    EXPECT_EQ(memory.services.Find("SCardSvr")->stopControls, 0);
}

TEST_F(ManualConfigTest, TwoDisabledRowsCreateBothServicesDisabledAndStartTheManager) {
    // Both rows keep the port Disable, so both services are written with Start 4 and no Device0.
    Open({DialogAction::Select(ManualReaderList(0), "Oxlet"),
          DialogAction::Select(ManualReaderList(1), "Oxlet3"), DialogAction::Press(host::kIdOk)});
    EXPECT_EQ(memory.dialogs.Runs()[0].endCode, 1);
    for (const char* service : {"Scrkv5t", "Oxl3nt4"}) {
        ASSERT_NE(memory.services.Find(service), nullptr) << service;
        EXPECT_EQ(Start(service), Dword(4)) << service;
        EXPECT_FALSE(Device(service, "Device0")) << service;
        EXPECT_EQ(memory.services.Find(service)->startRequests, 1) << service;
    }
    EXPECT_EQ(memory.services.Find("SCardSvr")->state, host::kServiceRunning);
    // The resource manager was stopped once and is running again afterwards.
    EXPECT_EQ(memory.services.Find("SCardSvr")->stopControls, 1);
}

TEST_F(ManualConfigTest, AllRowsNoneRemovesTheServicesAndLeavesTheManagerStopped) {
    Installed("Scrkv5t", 2, {"COM1"});
    Installed("Oxl3nt4", 2, {"COM2"});
    Open({DialogAction::Select(ManualReaderList(0), "None"),
          DialogAction::Select(ManualReaderList(1), "None"), DialogAction::Press(host::kIdOk)});
    EXPECT_EQ(memory.services.Find("Scrkv5t"), nullptr);
    EXPECT_EQ(memory.services.Find("Oxl3nt4"), nullptr);
    EXPECT_FALSE(KeyExists(ServiceKey("Scrkv5t")));
    // After all rows are set to None, both services and their keys are gone, and SCardSvr is left
    // stopped.
    EXPECT_EQ(memory.services.Find("SCardSvr")->state, host::kServiceStopped);
}

TEST_F(ManualConfigTest, ATypeNoRowNamesIsDisabledWhenItsKeySurvivesTheRemoval) {
    // A running service that refuses to stop stays marked for deletion, key and all.
    memory.services.Install("Scrkv5t", host::kServiceRunning,
                            platform::services::ServiceBehaviour{true, 0, false});
    WriteServiceDword(memory.registry, "Scrkv5t", "Start", 2);
    WriteServiceParameter(memory.registry, "Scrkv5t", "Device0", "COM1");
    // The service cannot be deleted, so its Start becomes 4 and its Parameters key is still
    // removed.
    Open({DialogAction::Select(ManualReaderList(0), "None"), DialogAction::Press(host::kIdOk)});
    EXPECT_EQ(Start("Scrkv5t"), Dword(4));
    EXPECT_FALSE(KeyExists(ServiceKey("Scrkv5t") + "\\Parameters"));
}

TEST_F(ManualConfigTest, RowsOfOneTypeFillDevice0ThenDevice1AndTheLastRowWins) {
    struct Case {
        std::vector<const char*> ports;
        std::optional<std::string> device0;
        std::optional<std::string> device1;
    };
    const Case cases[] = {{{"COM2"}, "COM2", std::nullopt},
                          {{"COM1", "COM3"}, "COM1", "COM3"},
                          {{"COM1", "COM3", "COM4"}, "COM1", "COM4"}};
    for (const Case& c : cases) {
        FreshSystem system;
        platform::memory::MemoryHost& fresh = system.memory;
        host::Host& freshHost = system.host;
        // This applet-wide value lives outside the system object, so each case sets it back to 0.
        manualServiceCreated = {0, 0, 0};
        fresh.prompts.Answer(host::Answer::Yes);
        for (std::size_t row = 0; row < c.ports.size(); ++row) {
            fresh.dialogs.Script(
                DialogAction::Select(ManualReaderList(static_cast<int>(row)), "Oxlet3"));
            fresh.dialogs.Script(
                DialogAction::Select(ManualPortList(static_cast<int>(row)), c.ports[row]));
        }
        fresh.dialogs.Script(DialogAction::Press(host::kIdOk));
        OfferManualConfiguration(freshHost, nullptr, 1);
        const std::string parameters = ServiceKey("Oxl3nt4") + "\\Parameters";
        auto text = [&](const char* name) -> std::optional<std::string> {
            const auto value = fresh.registry.Value(parameters, name);
            if (!value) return std::nullopt;
            return std::string(value->data.begin(), value->data.end());
        };
        // Device0 holds the first row's port, and each later row writes Device1. With three rows,
        // COM4 replaces COM3.
        EXPECT_EQ(text("Device0"), c.device0) << c.ports.size() << " rows";
        EXPECT_EQ(text("Device1"), c.device1) << c.ports.size() << " rows";
        // A row with a port gives Start 2, which is not the 4 used for rows with Disable.
        EXPECT_EQ(fresh.registry.Value(ServiceKey("Oxl3nt4"), "Start")->data, Dword(2));
        EXPECT_EQ(fresh.services.Find("Oxl3nt4")->startRequests, 1);
    }
}

TEST_F(ManualConfigTest, ASecondOpeningShowsWhatTheFirstWrote) {
    Open({DialogAction::Select(ManualReaderList(0), "Oxlet"),
          DialogAction::Select(ManualPortList(0), "COM2"),
          DialogAction::Select(ManualReaderList(1), "Oxlet3"),
          DialogAction::Select(ManualPortList(1), "COM1"),
          DialogAction::Select(ManualReaderList(2), "Oxlet"),
          DialogAction::Select(ManualPortList(2), "COM4"), DialogAction::Press(host::kIdOk)});
    Open({DialogAction::Press(host::kIdCancel)});
    // The second opening shows the rows grouped by reader type: the two Oxlet rows in order, then
    // Oxlet3. This is not the order in which they were entered.
    EXPECT_EQ(RowsOf(Last()),
              (Rows{{"Oxlet", "COM2"}, {"Oxlet", "COM4"}, {"Oxlet3", "COM1"}, kEmpty}));
    // The scripted actions of both runs caused no dialog errors.
    EXPECT_TRUE(memory.dialogs.Errors().empty());
}

}  // namespace
}  // namespace rdprobe::testing
