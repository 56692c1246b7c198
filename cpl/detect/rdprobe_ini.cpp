/*
 * Locates rdprobe.ini in the Windows directory and reads its values through host::Profiles. Each
 * getter fixes its section, key, default and buffer size. An empty path stands for a missing file:
 * every getter then returns its default without calling the profile functions. The text getters
 * share one helper, so the empty-path case and the file case go through the same step.
 */
#include "cpl/detect/rdprobe_ini.h"

#include <utility>

#include "cpl/host/profile_access.h"

namespace rdprobe {

std::string RdprobeIniPath(host::WindowsDirectory& windowsDirectory) {
    const std::string directory = windowsDirectory.Path();
    // An empty directory, or one of 254 characters or more, gives an empty path, so every later
    // read falls back to its default.
    if (directory.empty() || directory.size() >= kWindowsDirectoryBuffer) return {};
    return directory + "\\" + std::string(kRdprobeIniName);
}

RdprobeIni::RdprobeIni(host::Profiles& profiles, std::string path)
    : profiles_(profiles), path_(std::move(path)) {}

std::string RdprobeIni::Text(std::string_view section, std::string_view key,
                             std::string_view fallback, std::size_t bufferSize) const {
    // With no file, the default is cut to bufferSize - 1 characters, one being kept for the
    // terminating zero: a 20-character buffer keeps at most 19 characters.
    if (path_.empty()) return std::string(fallback.substr(0, bufferSize - 1));
    return host::ReadProfileString(profiles_, path_, section, key, fallback, bufferSize);
}

int RdprobeIni::NbCom() const {
    // The integer getters check the empty path themselves because they do not go through Text;
    // each returns the same default it passes to ReadProfileInt.
    if (path_.empty()) return 4;
    return host::ReadProfileInt(profiles_, path_, kParametersSection, "Nb_Com", 4);
}

std::string RdprobeIni::SpeedList() const {
    return Text(kParametersSection, "Speed", "9600", kListBuffer);
}

std::string RdprobeIni::DeviceList() const {
    return Text(kParametersSection, "Device", "", kListBuffer);
}

int RdprobeIni::CodeDevice(std::string_view kind) const {
    if (path_.empty()) return 0;
    return host::ReadProfileInt(profiles_, path_, kind, "CodeDevice", 0);
}

std::string RdprobeIni::DriverName(std::string_view kind) const {
    return Text(kind, "DriverName", "", kDriverNameBuffer);
}

std::string RdprobeIni::AddressList(std::string_view kind) const {
    return Text(kind, "Address", "", kAddressListBuffer);
}

std::string RdprobeIni::AddressEntry(std::string_view kind, std::string_view addressName) const {
    // The key is built on each call, so addressName "1" reads the key "Address1".
    return Text(kind, "Address" + std::string(addressName), "", kValueBuffer);
}

std::string RdprobeIni::LibraryName(std::string_view kind) const {
    // The buffer is one past kLibraryNameLength, so 14 characters plus the terminating zero fit.
    return Text(kind, "LibraryName", "", kLibraryNameLength + 1);
}

int RdprobeIni::CodeConfig(std::string_view kind) const {
    if (path_.empty()) return -1;
    return host::ReadProfileInt(profiles_, path_, kind, "CodeConfig", -1);
}

std::string RdprobeIni::KindName(std::string_view kind) const {
    return Text(kind, "Name", "", kValueBuffer);
}

std::string RdprobeIni::KindSpeedList(std::string_view kind) const {
    return Text(kind, "Speed", "", kListBuffer);
}

}  // namespace rdprobe
