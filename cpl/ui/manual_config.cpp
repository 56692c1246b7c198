/*
 * Runs the Windows NT 4 manual configuration dialog. InitManualDialog fills each row's two lists
 * and selects what the reader driver services in the registry hold, and ManualOk rebuilds those
 * services from the rows. Registry reads go through ReadKey, which closes its key at scope exit,
 * and through ReadDword and ReadText, which accept only values of the expected type and size.
 * ManualOk zeroes the shared manualServiceCreated before the rows are installed, then reads it to
 * decide which types to start. OfferManualConfiguration asks the user first and runs the dialog
 * only on Yes.
 */
#include "cpl/ui/manual_config.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cpl/config/registry_primitives.h"
#include "cpl/config/service_install.h"
#include "cpl/ui/dialog_templates.h"
#include "cpl/ui/progress_window.h"

namespace rdprobe {
namespace {

constexpr int kReaderTypes = 2;  // type indices 1 and 2; 0 is no reader
// Value of a service's Start DWORD that marks automatic start; only services with this value have
// their ports shown.
constexpr std::uint32_t kAutomaticStart = 2;
// ReadText rejects longer text values rather than cutting them.
constexpr std::size_t kDeviceTextLimit = 256;

// A key opened for reading, closed when it goes.
class ReadKey {
  public:
    ReadKey(host::Registry& registry, host::RegistryKey parent, const char* name)
        : registry_(registry) {
        // A null parent or a failed open leaves key_ at 0, which callers test through get() in
        // place of an error code.
        if (parent == 0 || registry.OpenKey(parent, name, host::kKeyRead, key_) != 0) key_ = 0;
    }
    ~ReadKey() {
        if (key_ != 0) registry_.CloseKey(key_);
    }
    ReadKey(const ReadKey&) = delete;
    ReadKey& operator=(const ReadKey&) = delete;
    host::RegistryKey get() const { return key_; }

  private:
    host::Registry& registry_;
    host::RegistryKey key_ = 0;
};

std::optional<std::uint32_t> ReadDword(host::Registry& registry, host::RegistryKey key,
                                       const char* name) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (registry.QueryValue(key, name, type, data) != 0 || type != host::kRegDword ||
        data.size() != 4) {
        return std::nullopt;
    }
    // The four bytes are assembled little-endian, so bytes 02 00 00 00 give 2. data[3] is widened
    // first so that shifting it by 24 stays unsigned.
    return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                      static_cast<std::uint32_t>(data[3]) << 24);
}

// The text as long as the registry says it is (the writer stores port names without a
// terminating zero), cut at a zero if there is one.
std::optional<std::string> ReadText(host::Registry& registry, host::RegistryKey key,
                                    const char* name) {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (registry.QueryValue(key, name, type, data) != 0 || type != host::kRegSz ||
        data.size() > kDeviceTextLimit) {
        return std::nullopt;
    }
    std::string text(data.begin(), data.end());
    // Keeps everything before the first zero byte, so "COM1\0" and "COM1" both give "COM1"; text
    // with no zero keeps its full length.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

template <std::size_t N>
void FillLists(host::DialogView& dialog, int id, const std::array<const char*, N>& names) {
    for (const char* name : names) {
        if (name != nullptr) dialog.AddString(id, name);
    }
    // After every non-null name is added, names[0] is selected as the row's default.
    dialog.SelectString(id, names[0]);
}

// Rows are filled in type order, and each type whose service key exists takes a row that shows its
// type. Only an automatic-start service with a Parameters key shows ports. Example: type 1 with
// Device0 COM1 and Device1 COM2 gives row 0 as type 1 on COM1 and row 1 as type 1 on COM2, and
// type 2 starts at row 2.
void InitManualDialog(host::Host& host, host::DialogView& dialog) {
    for (int row = 0; row < kManualRows; ++row) {
        FillLists(dialog, ManualReaderList(row), readerTypeNames);
        FillLists(dialog, ManualPortList(row), portChoices);
    }
    const host::RegistryKey services = OpenServicesKey(host.registry);
    int row = 0;
    for (int type = 1; type <= kReaderTypes && row < kManualRows; ++type) {
        const ReadKey service(host.registry, services,
                              driverServiceNames[static_cast<std::size_t>(type)]);
        // A missing service leaves its type unshown and uses no row.
        if (service.get() == 0) continue;
        const char* typeName = readerTypeNames[static_cast<std::size_t>(type)];
        dialog.SelectString(ManualReaderList(row), typeName);
        if (ReadDword(host.registry, service.get(), "Start") == kAutomaticStart) {
            const ReadKey parameters(host.registry, service.get(), "Parameters");
            if (parameters.get() != 0) {
                bool device0Found = false;
                if (const auto device0 = ReadText(host.registry, parameters.get(), "Device0")) {
                    dialog.SelectString(ManualPortList(row), *device0);
                    device0Found = true;
                }
                const auto device1 = ReadText(host.registry, parameters.get(), "Device1");
                // Because of short-circuit evaluation, ++row runs only when Device0 was found. A
                // Device1 alone reuses the current row, and a Device1 with no row left is dropped.
                if (device1 && (!device0Found || ++row < kManualRows)) {
                    dialog.SelectString(ManualReaderList(row), typeName);
                    dialog.SelectString(ManualPortList(row), *device1);
                }
            }
        }
        // Every service found advances the row, so the next type starts below the rows just used.
        ++row;
    }
    // Only the services key is closed here; each ReadKey has already closed its own key at the end
    // of its loop pass.
    if (services != 0) host.registry.CloseKey(services);
}

std::string RowText(const host::DialogView& dialog, int id) {
    return dialog.SelectedText(id).value_or(std::string());
}

// Empty selections and portChoices[0] are skipped, so several rows may share that first choice
// without counting as duplicates.
bool PortUsedTwice(const host::DialogView& dialog) {
    for (int row = 0; row < kManualRows; ++row) {
        const std::string port = RowText(dialog, ManualPortList(row));
        if (port.empty() || port == portChoices[0]) continue;
        for (int other = 0; other < kManualRows; ++other) {
            if (other != row && RowText(dialog, ManualPortList(other)) == port) return true;
        }
    }
    return false;
}

// Maps a row's reader selection back to its type by name. Anything else, including
// readerTypeNames[0], gives 0.
int RowType(const host::DialogView& dialog, int row) {
    const std::string reader = RowText(dialog, ManualReaderList(row));
    for (int type = 1; type <= kReaderTypes; ++type) {
        if (reader == readerTypeNames[static_cast<std::size_t>(type)]) return type;
    }
    return 0;
}

// For each type that no row names, an existing service key loses its Parameters subkey and gets
// Start set to host::kServiceDisabled. A key that cannot be opened for read, set and create is
// skipped. The opened key serves only as an existence test, because the writes go by service name.
void DisableUnnamedTypes(host::Host& host, const host::DialogView& dialog) {
    const host::RegistryKey services = OpenServicesKey(host.registry);
    for (int type = 1; type <= kReaderTypes; ++type) {
        bool named = false;
        for (int row = 0; row < kManualRows; ++row) named = named || RowType(dialog, row) == type;
        if (named) continue;
        const char* name = driverServiceNames[static_cast<std::size_t>(type)];
        host::RegistryKey key = 0;
        if (services == 0 ||
            host.registry.OpenKey(services, name, host::kKeyReadSetCreate, key) != 0) {
            continue;
        }
        DeleteServiceSubKey(host.registry, name, "Parameters");
        WriteServiceDword(host.registry, name, "Start", host::kServiceDisabled);
        host.registry.CloseKey(key);
    }
    if (services != 0) host.registry.CloseKey(services);
}

// Nothing changes before the duplicate check passes, so a refused OK leaves the registry and the
// dialog as they were. The resource manager is stopped before the services are removed and
// rebuilt, and restarted only when some service was created.
bool ManualOk(host::Host& host, host::DialogView& dialog) {
    if (PortUsedTwice(dialog)) {
        host.prompts.MessageBox(nullptr, kDuplicatePortText, kDuplicatePortCaption,
                                host::Buttons::Ok, host::Icon::Information);
        return false;
    }
    ControlResourceManager(host, false);
    for (int type = 1; type <= kReaderTypes; ++type) {
        RemoveDriverService(host, driverServiceNames[static_cast<std::size_t>(type)]);
    }
    DisableUnnamedTypes(host, dialog);
    // Cleared before the rows are installed, so only the services created by this OK are started
    // below.
    manualServiceCreated = {0, 0, 0};
    for (int row = 0; row < kManualRows; ++row) {
        const int type = RowType(dialog, row);
        if (type == 0) continue;
        const std::string port = RowText(dialog, ManualPortList(row));
        // An empty port selection falls back to portChoices[0].
        InstallManualService(host, type, port.empty() ? portChoices[0] : port.c_str());
    }
    bool created = false;
    for (int type = 1; type <= kReaderTypes; ++type) {
        if (manualServiceCreated[static_cast<std::size_t>(type)] == 0) continue;
        StartManualService(host, type);
        created = true;
    }
    if (created) ControlResourceManager(host, true);
    dialog.End(1);
    return true;
}

}  // namespace

// Any message other than init, OK or Cancel returns false, which leaves it to the host.
bool ManualConfigDialogProc(host::Host& host, host::DialogView& dialog,
                            const host::DialogMessage& message) {
    if (message.kind == host::DialogMessageKind::InitDialog) {
        InitManualDialog(host, dialog);
        return true;
    }
    if (message.control == host::kIdOk) return ManualOk(host, dialog);
    if (message.control == host::kIdCancel) {
        dialog.End(0);
        return true;
    }
    return false;
}

// Every path returns 1, whether the answer was No, the template is missing or the dialog ran. The
// dialog's end code is dropped.
int OfferManualConfiguration(host::Host& host, host::Window parent, int noReaderFound) {
    const host::Answer answer =
        host.prompts.MessageBox(parent, noReaderFound != 0 ? kManualNoReaderText : kManualOfferText,
                                kAppletCaption, host::Buttons::YesNo, host::Icon::Question);
    if (answer != host::Answer::Yes) return 1;
    const host::DialogTemplate* manual = FindDialogTemplate(kManualConfigTemplate);
    if (manual == nullptr) return 1;
    host.dialogs.RunModal(
        parent, *manual,
        [&host](host::DialogView& dialog, const host::DialogMessage& message) {
            return ManualConfigDialogProc(host, dialog, message);
        },
        nullptr);
    return 1;
}

}  // namespace rdprobe
