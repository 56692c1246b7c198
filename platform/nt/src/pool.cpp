// Non-paged pool with tags. Every block is recorded with its tag and the driver in whose
// context it was allocated, so the verifier can name what a driver leaves behind.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "internal.h"

namespace nt::internal {
namespace {

struct PoolBlock {
    ULONG tag;
    SIZE_T size;
    PDRIVER_OBJECT owner;
};

std::mutex gPoolLock;
std::unordered_map<void*, PoolBlock> gBlocks;

// Fresh blocks are filled with this byte so that code relying on zeroed pool shows up.
constexpr int kFreshFill = 0xCD;

}  // namespace

std::string TagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Reports the pool blocks of the driver (all blocks when driver is null); returns how many.
int ReportPool(PDRIVER_OBJECT driver, const char* when) {
    std::lock_guard lock(gPoolLock);
    std::unordered_map<ULONG, std::pair<int, SIZE_T>> byTag;
    for (const auto& [address, block] : gBlocks) {
        if (driver != nullptr && block.owner != driver) continue;
        auto& entry = byTag[block.tag];
        entry.first++;
        entry.second += block.size;
    }
    for (const auto& [tag, entry] : byTag) {
        Fault("pool still allocated %s: tag '%s', %d block(s), %zu bytes", when,
              TagText(tag).c_str(), entry.first, entry.second);
    }
    return static_cast<int>(byTag.size());
}

void ResetPool() {
    std::lock_guard lock(gPoolLock);
    for (auto& [address, block] : gBlocks) std::free(address);
    gBlocks.clear();
}

}  // namespace nt::internal

namespace nt::hosted {
int PoolBlocksWithTag(ULONG tag) {
    std::lock_guard lock(internal::gPoolLock);
    int count = 0;
    for (const auto& [address, block] : internal::gBlocks) count += block.tag == tag;
    return count;
}
}  // namespace nt::hosted

using namespace nt::internal;

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T numberOfBytes, ULONG tag) {
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) Fault("pool allocated above DISPATCH_LEVEL");
    if (TakePoolFault(tag)) return nullptr;
    void* block = std::malloc(numberOfBytes == 0 ? 1 : numberOfBytes);
    if (block == nullptr) return nullptr;
    std::memset(block, kFreshFill, numberOfBytes);
    std::lock_guard lock(gPoolLock);
    gBlocks[block] = PoolBlock{tag, numberOfBytes, CurrentDriver()};
    return block;
}

PVOID ExAllocatePool(POOL_TYPE poolType, SIZE_T numberOfBytes) {
    return ExAllocatePoolWithTag(poolType, numberOfBytes, MakePoolTag("None"));
}

static void FreeBlock(PVOID block, const ULONG* expectedTag) {
    if (block == nullptr) {
        Fault("pool free of a null pointer");
        return;
    }
    std::lock_guard lock(gPoolLock);
    auto it = gBlocks.find(block);
    if (it == gBlocks.end()) {
        Fault("pool free of %p, which is not an allocated block (freed twice?)", block);
        return;
    }
    if (expectedTag != nullptr && it->second.tag != *expectedTag) {
        Fault("pool block %p freed with tag '%s' but allocated with tag '%s'", block,
              TagText(*expectedTag).c_str(), TagText(it->second.tag).c_str());
    }
    gBlocks.erase(it);
    std::free(block);
}

void ExFreePoolWithTag(PVOID block, ULONG tag) { FreeBlock(block, &tag); }

void ExFreePool(PVOID block) { FreeBlock(block, nullptr); }
