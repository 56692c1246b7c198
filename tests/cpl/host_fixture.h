// A memory host prepared as a freshly installed system: the keys the platform always has
// (Services with EventLog\System and VxD, the RunOnce key), and the applet-wide state of a
// freshly loaded library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpl/config/reader_stack.h"
#include "cpl/config/registry_primitives.h"
#include "cpl/config/service_install.h"
#include "cpl/ui/applet_state.h"
#include "platform/host/memory/memory_host.h"

namespace rdprobe::testing {

inline constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

// One fresh system; tests that need several in one case make several.
class FreshSystem {
  public:
    FreshSystem() {
        for (const char* path : {"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System",
                                 "SYSTEM\\CurrentControlSet\\Services\\VxD", kRunOnceKeyPath}) {
            CreateKey(path);
        }
        isWindowsNT = 0;
        isWindows9x = 0;
        restartPending = 0;
        detectionCancelled = 0;
        serviceCreated = 0;
        deviceIndex = -1;
        manualServiceCreated = {0, 0, 0};
        resourceManagerStopped = 0;
    }

    void CreateKey(const std::string& path) {
        host::RegistryKey key = 0;
        host::Disposition disposition{};
        ASSERT_EQ(memory.registry.CreateKey(host::kLocalMachine, path, host::kKeyAllAccess, key,
                                            disposition),
                  0u);
        memory.registry.CloseKey(key);
    }

    // The value's bytes, or nothing.
    std::optional<std::vector<std::uint8_t>> Bytes(const std::string& path,
                                                   const std::string& name) const {
        const auto value = memory.registry.Value(path, name);
        if (!value) return std::nullopt;
        return value->data;
    }
    std::optional<std::uint32_t> Type(const std::string& path, const std::string& name) const {
        const auto value = memory.registry.Value(path, name);
        if (!value) return std::nullopt;
        return value->type;
    }
    static std::vector<std::uint8_t> Text(std::string_view text, bool withNul) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        if (withNul) bytes.push_back(0);
        return bytes;
    }
    bool KeyExists(const std::string& path) const { return memory.registry.Find(path) != nullptr; }

    FreshSystem(const FreshSystem&) = delete;
    FreshSystem& operator=(const FreshSystem&) = delete;

    platform::memory::MemoryHost memory;
    host::Host host = memory.host();
};

class HostTest : public ::testing::Test, public FreshSystem {};

}  // namespace rdprobe::testing
