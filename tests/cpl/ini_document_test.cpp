/*
 * These tests cover IniDocument. Section and key names are matched without regard to case, and
 * spaces around names and values are trimmed. A pair of matching quotes is removed. Writes and
 * deletes keep all other lines exactly as they were.
 */
#include "platform/host/ini/ini_document.h"

#include <gtest/gtest.h>

namespace platform::ini {
namespace {

TEST(IniDocumentTest, ReadsWithThePlatformRules) {
    const IniDocument doc = IniDocument::Parse(
        "top=outside\r\n[ Alpha ]\r\n; key=comment\r\n  Key  =  spaced value  \r\n"
        "quoted=\"  kept  \"\r\nsingle='x'\r\nhalf=\"open\r\nkey=second\r\nnoequals\r\n"
        "[alpha]\r\nlater=ignored\r\n[Beta]\r\nk=v=w\r\n");
    // "[ Alpha ]" is found as ALPHA. Of the two keys spelled "key", the first one wins over
    // "key=second".
    EXPECT_EQ(doc.Get("ALPHA", "KEY"), "spaced value");
    EXPECT_EQ(doc.Get("alpha", "quoted"), "  kept  ");
    EXPECT_EQ(doc.Get("alpha", "single"), "x");
    EXPECT_EQ(doc.Get("alpha", "half"), "\"open");
    EXPECT_EQ(doc.Get("alpha", "later"), std::nullopt);  // only the first section counts
    EXPECT_EQ(doc.Get("alpha", "; key"), std::nullopt);
    EXPECT_EQ(doc.Get("alpha", "noequals"), std::nullopt);
    // The value is split at the first '='.
    EXPECT_EQ(doc.Get("beta", "k"), "v=w");
    EXPECT_EQ(doc.Get("", "top"), std::nullopt);  // no section
    EXPECT_EQ(doc.Get("gamma", "k"), std::nullopt);
}

TEST(IniDocumentTest, WritesKeepEverythingElse) {
    IniDocument doc = IniDocument::Parse("; head\n[A]\nKey=1\n; note\n\n[B]\nx=1\n");
    doc.Set("a", "KEY", "2");
    doc.Set("a", "new", "3");
    doc.Set("C", "c", "4");
    // Set keeps the key's original spelling, "Key". It adds a new key after the section's last
    // non-blank line and puts a new section at the end.
    EXPECT_EQ(doc.Serialize(), "; head\n[A]\nKey=2\n; note\nnew=3\n\n[B]\nx=1\n[C]\nc=4\n");
}

TEST(IniDocumentTest, DeletesKeysAndWholeSections) {
    IniDocument doc = IniDocument::Parse("[A]\nk=1\nK=2\nj=3\n[b]\nx=1\n[B]\ny=2\n[C]\nz=3\n");
    doc.DeleteKey("a", "k");
    doc.DeleteSection("B");
    doc.DeleteSection("missing");
    doc.DeleteKey("missing", "k");
    // The deletes remove every key and section whose name matches without regard to case. Missing
    // names are ignored.
    EXPECT_EQ(doc.Serialize(), "[A]\nj=3\n[C]\nz=3\n");
}

TEST(IniDocumentTest, EmptyTextHasNothingAndTakesWrites) {
    IniDocument doc = IniDocument::Parse("");
    EXPECT_EQ(doc.Get("A", "k"), std::nullopt);
    doc.Set("A", "k", "v");
    EXPECT_EQ(doc.Serialize(), "[A]\nk=v\n");
}

}  // namespace
}  // namespace platform::ini
