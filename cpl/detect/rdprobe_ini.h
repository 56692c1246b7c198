// The input file rdprobe.ini in the Windows directory: which device codes name which reader
// kinds, and what each kind's section lists. Every read gives the documented default when the
// file, section or key is absent, and is cut to the buffer size the utility reads it into.
#pragma once

#include <string>
#include <string_view>

#include "cpl/host/host.h"

namespace rdprobe {

inline constexpr std::string_view kRdprobeIniName = "rdprobe.ini";
inline constexpr std::string_view kParametersSection = "Parameters";
// Reader kinds that are found without a device code.
inline constexpr std::string_view kPowerOnKindSection = "ZQM";
inline constexpr std::string_view kCardTerminalKindSection = "VANTOR_II";

// Buffer sizes, in characters with the terminating zero.
inline constexpr std::size_t kWindowsDirectoryBuffer = 254;
inline constexpr std::size_t kListBuffer = 256;         // Speed, Device and a kind's Speed
inline constexpr std::size_t kAddressListBuffer = 999;  // a kind's Address list
inline constexpr std::size_t kValueBuffer = 256;        // other values
inline constexpr std::size_t kDriverNameBuffer = 20;    // fits PortRecord::driverName
inline constexpr std::size_t kLibraryNameLength = 14;   // characters kept of LibraryName

// "<Windows directory>\rdprobe.ini", or an empty path (every read then gives its default) when
// the directory does not fit its 254-character buffer.
std::string RdprobeIniPath(host::WindowsDirectory& windowsDirectory);

class RdprobeIni {
  public:
    // Reads the file at `path` through `profiles`, which must outlive this reader.
    RdprobeIni(host::Profiles& profiles, std::string path);

    int NbCom() const;               // default 4
    std::string SpeedList() const;   // default "9600"
    std::string DeviceList() const;  // default empty

    int CodeDevice(std::string_view kind) const;  // default 0
    std::string DriverName(std::string_view kind) const;
    std::string AddressList(std::string_view kind) const;
    // The entry of key "Address" + `addressName`: "type,description".
    std::string AddressEntry(std::string_view kind, std::string_view addressName) const;
    std::string LibraryName(std::string_view kind) const;
    int CodeConfig(std::string_view kind) const;  // default -1
    std::string KindName(std::string_view kind) const;
    std::string KindSpeedList(std::string_view kind) const;

  private:
    std::string Text(std::string_view section, std::string_view key, std::string_view fallback,
                     std::size_t bufferSize) const;

    host::Profiles& profiles_;
    std::string path_;
};

}  // namespace rdprobe
