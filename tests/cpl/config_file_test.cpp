// The item configuration file as written: backup, the three defaults, the two line forms.
#include <gtest/gtest.h>

#include <cstring>

#include "cpl/config/config_file.h"
#include "host_fixture.h"

namespace rdprobe::testing {
namespace {

// The one backup path whatever name is written: the second test shows it receiving the earlier
// contents of icch_new.ini.
constexpr const char* kTarget = "C:\\WINDOWS\\icchscr.ini";
constexpr const char* kBackup = "C:\\WINDOWS\\icchscr.old";

class WriteConfigTest : public HostTest {
  protected:
    // Frees the records and items of result even when a test stops early.
    ~WriteConfigTest() override { CleanUp(&result); }

    // COM1 at 9600 with a card item and its presence item, and the card terminal's card item.
    void FillResult() {
        // Three records: record 1 stays empty and record 2, left at port 0, holds the card
        // terminal's card item.
        result = DetectionResult{AllocateRecords(3), 3};
        PortRecord& com1 = result.records[0];
        com1.port = 1;
        com1.speed = 9600;
        LogicalItem* card = AppendItem(com1);
        CopyText(card->name, "Orvi Oxlet 0");
        card->kind = Card;
        card->modeLetter = 'u';
        card->codeConfig = -1;
        CopyText(card->portText, "com1");
        LogicalItem* presence = AppendItem(com1);
        CopyText(presence->name, "ICCP1");
        presence->kind = CardPresence;
        presence->modeLetter = 's';
        CopyText(presence->ownerName, "Orvi Oxlet 0");
        PortRecord& terminal = result.records[2];
        terminal.speed = 9600;
        LogicalItem* pccard = AppendItem(terminal);
        CopyText(pccard->name, "Orvi Oxlet 1");
        pccard->kind = Card;
        pccard->modeLetter = 'u';
        CopyText(pccard->libraryName, "vantorct");
        pccard->codeConfig = 4;
        CopyText(pccard->portText, "pcmcia");
    }
    std::string File(const char* path) { return memory.profiles.File(path).value_or("<none>"); }

    DetectionResult result{nullptr, 0};
};

// Card lines read name=kind,mode,library,codeConfig,address,port text,speed and presence lines
// name=kind,mode,owner; the return is the record count, and the terminal item's "pcmcia" is
// written and stored back as com0 from port 0.
TEST_F(WriteConfigTest, ANewFileGetsTheDefaultsAndOneLinePerItem) {
    FillResult();
    EXPECT_EQ(WriteConfig(host, &result, "icchscr.ini"), 3);
    EXPECT_EQ(File(kTarget),
              "[ICCMisc]\nTimer=1\nTElapse=1000\nPCElapse=1000\n"
              "[ICCItemName]\nOrvi Oxlet 0=1,u,,-1,,com1,9600\nICCP1=2,s,Orvi Oxlet 0\n"
              "Orvi Oxlet 1=1,u,vantorct,4,,com0,9600\n");
    // With no earlier file there is nothing to back up.
    EXPECT_FALSE(memory.profiles.File(kBackup));
    EXPECT_STREQ(result.records[2].items->portText, "com0");
}

// An empty Timer gets its default, TElapse=500 and the unknown Other key are kept, PCElapse is
// added, the old item lines vanish, and the file under the default name is left untouched.
TEST_F(WriteConfigTest, PresentSettingsStayAndTheItemSectionIsRewrittenWhole) {
    memory.profiles.SetFile(kBackup, "old backup");
    const std::string before =
        "[ICCMisc]\nTimer=\nTElapse=500\nOther=x\n[ICCItemName]\nGone=1,u,,-1,,com4,9600\n";
    memory.profiles.SetFile("C:\\WINDOWS\\icch_new.ini", before);
    memory.profiles.SetFile(kTarget, "in force");
    FillResult();
    WriteConfig(host, &result, "icch_new.ini");
    EXPECT_EQ(File(kBackup), before);
    EXPECT_EQ(File(kTarget), "in force");
    const std::string after = File("C:\\WINDOWS\\icch_new.ini");
    EXPECT_NE(after.find("Timer=1\nTElapse=500\nOther=x\nPCElapse=1000\n"), std::string::npos)
        << after;
    EXPECT_EQ(after.find("Gone"), std::string::npos);
}

// Without items the defaults are still filled in and the item section is removed rather than left
// empty.
TEST_F(WriteConfigTest, AResultWithoutItemsOnlyDeletesTheItemSection) {
    memory.profiles.SetFile(kTarget, "[ICCMisc]\nTimer=0\n[ICCItemName]\nA=1\n");
    result = DetectionResult{AllocateRecords(2), 2};
    EXPECT_EQ(WriteConfig(host, &result, "icchscr.ini"), 2);
    EXPECT_EQ(File(kTarget), "[ICCMisc]\nTimer=0\nTElapse=1000\nPCElapse=1000\n");
    EXPECT_EQ(File(kBackup), "[ICCMisc]\nTimer=0\n[ICCItemName]\nA=1\n");
}

// Names with a directory part or a separator, the empty name and null arguments all return 0
// before any copy or write.
TEST_F(WriteConfigTest, ANameThatIsNotABareFileNameIsRefused) {
    FillResult();
    for (const char* name : {"..\\system.ini", "sub/icchscr.ini", ""}) {
        EXPECT_EQ(WriteConfig(host, &result, name), 0) << name;
    }
    EXPECT_EQ(WriteConfig(host, &result, nullptr), 0);
    EXPECT_EQ(WriteConfig(host, nullptr, "icchscr.ini"), 0);
    EXPECT_EQ(memory.files.copies, 0);
    EXPECT_FALSE(memory.profiles.File(kTarget));
}

// Both fields are filled to their full size with no terminator, yet the written line holds only 23
// L's and 4 A's, no more than the arrays hold.
TEST_F(WriteConfigTest, UnterminatedTextFieldsAreReadOnlyToTheirEnd) {
    FillResult();
    LogicalItem* card = result.records[0].items;
    std::memset(card->libraryName, 'L', sizeof card->libraryName);
    std::memset(card->address, 'A', sizeof card->address);
    WriteConfig(host, &result, "icchscr.ini");
    EXPECT_NE(File(kTarget).find("Orvi Oxlet 0=1,u," + std::string(23, 'L') + ",-1,AAAA,com1,9600"),
              std::string::npos);
}

}  // namespace
}  // namespace rdprobe::testing
