// The handler's channels by Lun, for the entry points. Opening reserves the Lun first, so the
// slow bring-up of one reader holds up no call for another; closing takes the channel out and
// shuts it down before returning, whoever still holds a reference to it.
//
// Threads: any member from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pcsc/reader_channel.h"

namespace channels {

enum class OpenResult { Opened, LunInUse, Failed };

// Opens a channel on the port DEVICENAME names; *error says why it failed.
OpenResult Open(std::uint64_t lun, const std::string& deviceName, std::string* error);
// The channel of a Lun; null when none is open (or it is still opening).
std::shared_ptr<ReaderChannel> Find(std::uint64_t lun);
// Takes the channel out and shuts it down; false when none was open.
bool Close(std::uint64_t lun);
// Closes every open channel (also done when the handler is unloaded or the process exits).
void CloseAll();

}  // namespace channels
