// The registry adapters' platform rules, and the registry's two text forms.
#include "platform/host/registry/registry_tree.h"

#include <gtest/gtest.h>

#include "cpl/host/error_codes.h"
#include "platform/host/registry/registry_text.h"

namespace platform::registry {
namespace {

using namespace rdprobe::host;

class TreeRegistryTest : public ::testing::Test {
  protected:
    // Creates or opens a key and fails the test unless that succeeds. The disposition is copied
    // out only when asked for, and the caller must close the returned handle.
    RegistryKey Create(RegistryKey parent, std::string_view path,
                       Disposition* disposition = nullptr, std::uint32_t access = kKeyAllAccess) {
        RegistryKey key = 0;
        Disposition seen{};
        EXPECT_EQ(registry.CreateKey(parent, path, access, key, seen), kErrorSuccess);
        if (disposition != nullptr) *disposition = seen;
        return key;
    }
    TreeRegistry registry;
};

TEST_F(TreeRegistryTest, NamesMatchWithoutCaseAndCreationTellsNewFromExisting) {
    Disposition disposition{};
    const RegistryKey first = Create(kLocalMachine, "SYSTEM\\Services\\Scrkv5t", &disposition);
    EXPECT_EQ(disposition, Disposition::CreatedNewKey);
    // Differing only in case, the second create opens the same key, and the stored name keeps the
    // case given first.
    const RegistryKey again = Create(kLocalMachine, "system\\SERVICES\\scrkv5t", &disposition);
    EXPECT_EQ(disposition, Disposition::OpenedExistingKey);
    const std::uint8_t byte = 7;
    // Value names ignore case as well: Port is found by asking for port.
    EXPECT_EQ(registry.SetValue(first, "Port", kRegBinary, {&byte, 1}), kErrorSuccess);
    ASSERT_TRUE(registry.Value("SYSTEM\\SERVICES\\SCRKV5T", "port"));
    EXPECT_EQ(registry.Find("system\\services\\scrkv5t")->name, "Scrkv5t");  // case as created
    registry.CloseKey(first);
    registry.CloseKey(again);
    // Two handles to one key are counted separately; both must be closed before none remain open.
    EXPECT_EQ(registry.OpenHandles(), 0u);
}

TEST_F(TreeRegistryTest, AKeyWithSubkeysIsDeletedOnlyAsATree) {
    const RegistryKey services = Create(kLocalMachine, "Services");
    registry.CloseKey(Create(services, "scrkv5t\\Device0"));
    // A key that still has subkeys cannot be deleted on its own and stays in place. Deleting the
    // leaf or using DeleteTree works, and a second DeleteTree finds nothing.
    EXPECT_EQ(registry.DeleteKey(services, "SCRKV5T"), kErrorAccessDenied);
    EXPECT_NE(registry.Find("Services\\scrkv5t\\Device0"), nullptr);
    EXPECT_EQ(registry.DeleteKey(services, "scrkv5t\\device0"), kErrorSuccess);
    registry.CloseKey(Create(services, "scrkv5t\\Device1"));
    EXPECT_EQ(registry.DeleteTree(services, "scrkv5t"), kErrorSuccess);
    EXPECT_EQ(registry.Find("Services\\scrkv5t"), nullptr);
    EXPECT_EQ(registry.DeleteTree(services, "scrkv5t"), kErrorFileNotFound);
    registry.CloseKey(services);
}

TEST_F(TreeRegistryTest, AHandleOutlivesItsDeletedKeyButCannotChangeIt) {
    const RegistryKey key = Create(kLocalMachine, "Services\\Old");
    const RegistryKey services = Create(kLocalMachine, "Services");
    ASSERT_EQ(registry.DeleteKey(services, "Old"), kErrorSuccess);
    const std::uint8_t byte = 0;
    // The handle still exists after its key is deleted: writes fail with key-deleted, the first
    // close succeeds and the second reports an invalid handle.
    EXPECT_EQ(registry.SetValue(key, "Port", kRegBinary, {&byte, 1}), kErrorKeyDeleted);
    EXPECT_EQ(registry.CloseKey(key), kErrorSuccess);
    EXPECT_EQ(registry.CloseKey(key), kErrorInvalidHandle);
    registry.CloseKey(services);
}

TEST_F(TreeRegistryTest, AccessAskedForLimitsWhatTheHandleMayDo) {
    registry.CloseKey(Create(kLocalMachine, "Services\\A"));
    RegistryKey readOnly = 0;
    ASSERT_EQ(registry.OpenKey(kLocalMachine, "Services", kKeyQueryValue, readOnly), kErrorSuccess);
    const std::uint8_t byte = 0;
    EXPECT_EQ(registry.SetValue(readOnly, "x", kRegBinary, {&byte, 1}), kErrorAccessDenied);
    RegistryKey child = 0;
    Disposition disposition{};
    // Creating the new B needs more than query access, but opening the existing A, given here as
    // a, succeeds through the same handle.
    EXPECT_EQ(registry.CreateKey(readOnly, "B", kKeyAllAccess, child, disposition),
              kErrorAccessDenied);
    EXPECT_EQ(registry.CreateKey(readOnly, "a", kKeyAllAccess, child, disposition), kErrorSuccess);
    registry.CloseKey(child);
    registry.CloseKey(readOnly);
}

TEST_F(TreeRegistryTest, AValueReadsBackExactlyAndOnlyWithQueryAccess) {
    const RegistryKey key = Create(kLocalMachine, "Services\\A");
    const std::uint8_t bytes[] = {'C', 'O', 'M', '1'};
    ASSERT_EQ(registry.SetValue(key, "Device0", kRegSz, bytes), kErrorSuccess);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(registry.QueryValue(key, "DEVICE0", type, data), kErrorSuccess);
    EXPECT_EQ(type, kRegSz);
    // The data comes back exactly as set, with no NUL added, and the value name matches without
    // regard to case.
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'C', 'O', 'M', '1'}));
    EXPECT_EQ(registry.QueryValue(key, "Device1", type, data), kErrorFileNotFound);
    RegistryKey writeOnly = 0;
    ASSERT_EQ(registry.OpenKey(kLocalMachine, "Services\\A", kKeySetValue, writeOnly),
              kErrorSuccess);
    // Set-value access alone cannot read.
    EXPECT_EQ(registry.QueryValue(writeOnly, "Device0", type, data), kErrorAccessDenied);
    registry.CloseKey(writeOnly);
    registry.CloseKey(key);
}

TEST_F(TreeRegistryTest, TheStateFileRoundTripsEveryByte) {
    // A key name with a space and quotes, an empty value name, the bytes 0, 0xFF and newline, and
    // an empty value must all come through serialize, parse and serialize again unchanged.
    const RegistryKey key = Create(kLocalMachine, "SYSTEM\\Odd name \"x\"\\Parameters");
    const std::uint8_t port[4] = {'C', 'O', 'M', '1'};
    const std::uint8_t binary[3] = {0, 0xFF, '\n'};
    registry.SetValue(key, "Device0", kRegSz, port);
    registry.SetValue(key, "", kRegBinary, binary);
    registry.SetValue(key, "Empty", kRegSz, {});
    registry.CloseKey(key);

    RegistryNode restored;
    ASSERT_TRUE(ParseTree(SerializeTree(registry.Root()), restored));
    EXPECT_EQ(SerializeTree(restored), SerializeTree(registry.Root()));
}

TEST_F(TreeRegistryTest, AFileThatIsNotAStateFileChangesNothing) {
    RegistryNode root;
    // The keep subkey shows that a rejected text leaves the target tree untouched.
    root.subkeys["keep"] = std::make_shared<RegistryNode>();
    // Each text is rejected: it is empty, in another format, or the state header followed by a
    // malformed or unknown record.
    for (const char* text :
         {"", "REGEDIT4\n", "rdprobe-registry 1\nV 1 41 41\n", "rdprobe-registry 1\nK 4\n",
          "rdprobe-registry 1\nK 615c62\n", "rdprobe-registry 1\nK 61\nV x 41 41\n",
          "rdprobe-registry 1\nK 61\nV 1 4 41\n", "rdprobe-registry 1\nQ\n"}) {
        EXPECT_FALSE(ParseTree(text, root)) << text;
        EXPECT_EQ(root.subkeys.count("keep"), 1u);
    }
}

TEST_F(TreeRegistryTest, Regedit4ShowsTextWhereItIsExactAndBytesElsewhere) {
    const RegistryKey key = Create(kLocalMachine, "SYSTEM\\S");
    const std::uint8_t port[4] = {'C', 'O', 'M', '1'};
    const std::uint8_t text[7] = {'a', '\\', '"', 'b', '.', 'x', 0};
    const std::uint8_t dword[4] = {7, 0, 0, 0};
    const std::uint8_t start = 0;
    registry.SetValue(key, "Device0", kRegSz, port);
    registry.SetValue(key, "Name", kRegSz, text);
    registry.SetValue(key, "TypesSupported", kRegDword, dword);
    registry.SetValue(key, "Start", kRegBinary, {&start, 1});
    registry.CloseKey(key);
    // Only Name, whose bytes end in a NUL, is written as a quoted string with its backslash and
    // quote escaped; Device0, which has no NUL, is written as hex(1) bytes. Values appear sorted
    // by name, the parent key gets its own section, and lines end in CRLF.
    EXPECT_EQ(
        ExportRegedit4(registry.Root()),
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\S]\r\n"
        "\"Device0\"=hex(1):43,4f,4d,31\r\n\"Name\"=\"a\\\\\\\"b.x\"\r\n\"Start\"=hex:00\r\n"
        "\"TypesSupported\"=dword:00000007\r\n");
}

}  // namespace
}  // namespace platform::registry
