#include "pcsc/channel_registry.h"

#include <map>
#include <mutex>
#include <vector>

#include "pcsc/driver_module.h"

namespace channels {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::uint64_t, std::shared_ptr<ReaderChannel>> channels;  // null: opening
};

// Never destroyed: pcscd may unload the handler while other static objects are going away.
Registry& TheRegistry() {
    static auto* registry = new Registry;
    return *registry;
}

// pcscd may exit, or unload the handler, with channels still open. Their threads must be gone
// before the kernel library's static objects are destroyed, or that destruction aborts the
// exit. Static objects are destroyed in the reverse order of their construction, and this one
// is made at the first open, after the kernel library's: it closes what is left first.
struct ClosedAtExit {
    ~ClosedAtExit() { CloseAll(); }
};

}  // namespace

OpenResult Open(std::uint64_t lun, const std::string& deviceName, std::string* error) {
    static ClosedAtExit closer;
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.lock);
        if (!registry.channels.emplace(lun, nullptr).second) {
            *error = "the Lun is already open";
            return OpenResult::LunInUse;
        }
    }
    std::shared_ptr<ReaderChannel> channel;
    if (auto name = ParseDeviceName(deviceName, error)) {
        channel = ReaderChannel::Open(*name, DriverModulePath(), error);
    }
    std::lock_guard lock(registry.lock);
    if (channel == nullptr) {
        registry.channels.erase(lun);
        return OpenResult::Failed;
    }
    registry.channels[lun] = std::move(channel);
    return OpenResult::Opened;
}

std::shared_ptr<ReaderChannel> Find(std::uint64_t lun) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.lock);
    auto it = registry.channels.find(lun);
    return it == registry.channels.end() ? nullptr : it->second;
}

bool Close(std::uint64_t lun) {
    Registry& registry = TheRegistry();
    std::shared_ptr<ReaderChannel> channel;
    {
        std::lock_guard lock(registry.lock);
        auto it = registry.channels.find(lun);
        if (it == registry.channels.end() || it->second == nullptr) return false;
        channel = std::move(it->second);
        registry.channels.erase(it);
    }
    channel->Shutdown();
    return true;
}

void CloseAll() {
    std::vector<std::uint64_t> luns;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.lock);
        for (const auto& [lun, channel] : registry.channels) {
            if (channel != nullptr) luns.push_back(lun);
        }
    }
    for (std::uint64_t lun : luns) Close(lun);
}

}  // namespace channels
