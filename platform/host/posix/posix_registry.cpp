/*
 * Loads the tree from the state folder's "registry" file once and rewrites the whole file after
 * each change.
 */
#include "platform/host/posix/posix_registry.h"

#include <utility>

#include "platform/host/posix/state_files.h"
#include "platform/host/registry/registry_text.h"

namespace platform::posix {

PosixRegistry::PosixRegistry(std::string stateDirectory)
    : path_(std::move(stateDirectory) + "/registry") {
    if (const std::optional<std::string> text = ReadWholeFile(path_)) {
        loaded_ = registry::ParseTree(*text, MutableRoot());
    }
}

bool PosixRegistry::Changed() {
    // After a failed parse nothing is written, so the unreadable file survives.
    return loaded_ && ReplaceWholeFile(path_, registry::SerializeTree(Root()), true);
}

}  // namespace platform::posix
