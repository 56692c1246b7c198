// A memory host with a result to show and rdprobe.ini reader kinds, for the dialog and run
// tests: records are added by port with their items, and dialog runs are read back from the
// scripted dialogs.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "cpl/detect/detection_result.h"
#include "cpl/host/dialogs.h"
#include "host_fixture.h"

namespace rdprobe::testing {

inline constexpr const char* kIniPath = "C:\\WINDOWS\\rdprobe.ini";

struct RecordSpec {
    int port;  // 0: the card terminal
    const char* kind;
    std::uint32_t speed;
    std::initializer_list<const char*> items;  // item names; none: nothing found there
    const char* terminalInfo = "";
    const char* driver = "scrkv5t.sys";
};

class AppletSystem : public FreshSystem {
  public:
    AppletSystem() = default;
    ~AppletSystem() { CleanUp(&result); }
    AppletSystem(const AppletSystem&) = delete;
    AppletSystem& operator=(const AppletSystem&) = delete;

    // Replaces the result by one record for each description given.
    void MakeResult(std::initializer_list<RecordSpec> specs) {
        CleanUp(&result);
        result = {AllocateRecords(static_cast<std::int32_t>(specs.size())),
                  static_cast<std::int32_t>(specs.size())};
        int i = 0;
        for (const RecordSpec& spec : specs) {
            PortRecord& record = result.records[i++];
            record.port = spec.port;
            record.speed = spec.speed;
            CopyText(record.readerKind, spec.kind);
            CopyText(record.driverName, spec.driver);
            CopyText(record.terminalInfo, spec.terminalInfo);
            const std::string portText =
                spec.port == 0 ? std::string("pcmcia") : "com" + std::to_string(spec.port);
            for (const char* name : spec.items) {
                LogicalItem* item = AppendItem(record);
                CopyText(item->name, name);
                CopyText(item->portText, portText.c_str());
            }
        }
    }

    static std::vector<std::string> Entries(const host::DialogView& view, int id) {
        return view.Find(id) != nullptr ? view.Find(id)->entries : std::vector<std::string>{};
    }
    static std::string Selected(const host::DialogView& view, int id) {
        return view.SelectedText(id).value_or("(none)");
    }

    DetectionResult result{nullptr, 0};
};

class DialogTest : public ::testing::Test, public AppletSystem {};

}  // namespace rdprobe::testing
