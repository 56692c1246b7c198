// The detection run: release the running reader stack, probe COM1 to COM<Nb_Com> one after
// another for a reader of a kind listed in rdprobe.ini (by the power-on answer, or by the
// device code at each speed of the Speed list), then ask the card-terminal library for a
// terminal, and fill a DetectionResult with one record per port plus one for the terminal.
//
// Runs on the caller's thread and blocks it; a progress window shows the step under way.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpl/detect/detection_result.h"
#include "cpl/detect/probe_link.h"
#include "cpl/detect/rdprobe_ini.h"
#include "cpl/host/host.h"

namespace rdprobe {

// The most COM ports a run probes: Nb_Com is taken as 0 below 0 and as this above it, which
// keeps every port index in the one byte the Windows 95 registration stores.
inline constexpr int kMaxComPorts = 255;
inline constexpr std::size_t kTerminalInfoSkip = 26;  // leading characters not kept
inline constexpr const char* kUnknownDeviceCaption = "PLUGPLAY";
inline constexpr int kPeripheralCodeLow = 22;
inline constexpr int kPeripheralCodeHigh = 23;
inline constexpr std::size_t kMaxAddressName = 3;
inline constexpr std::size_t kMaxSectionName = 99;

// The result is emptied first, then filled; it is the caller's to release with CleanUp.
// `progressFormat` (one "%d" for the port number; other '%' sequences but "%%" are shown as
// they are) or null for "Testing COM%d..."; `progressTitle` or null. Returns 0; when the user
// declined a restart the result stays empty and detectionCancelled is set. A null result is
// ignored.
int DeviceDetection(host::Host& host, DetectionResult* result, host::Window parent,
                    const char* progressFormat, const char* progressTitle);

// Fills `record` for the reader kind `section` found at `speed` on `port` (0 for the card
// terminal) and appends the items of the kind's address entries, numbered with `counter`.
// An addressed peripheral ("PERIPHPPL") is asked for its code on `link`'s line and yields
// items only when it answers 22 or 23. An address name longer than 3 characters yields no item,
// since the item could not hold it.
void BuildReaderItems(host::Host& host, const RdprobeIni& ini, std::string_view section,
                      std::uint32_t speed, int port, PortRecord& record, int& counter,
                      ProbeLink& link, std::string_view terminalText);

// The progress text for `port`: the first "%d" of `format` replaced by the number, "%%" by
// "%", everything else as written.
std::string FormatPortText(std::string_view format, int port);

}  // namespace rdprobe
