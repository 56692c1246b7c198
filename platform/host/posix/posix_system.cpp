/*
 * Gives the Linux host's process list, device opening, file copies and existence checks. Processes
 * come from the numeric entries of /proc; paths passed in are converted with NativePath before
 * use.
 */
#include "platform/host/posix/posix_system.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cpl/host/error_codes.h"
#include "platform/host/posix/posix_windows_directory.h"
#include "platform/host/posix/state_files.h"

namespace platform::posix {
namespace {

std::string PlatformPath(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace

std::optional<std::vector<rdprobe::host::ProcessEntry>> ProcProcesses::Take() {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc", error);
    if (error) return std::nullopt;
    std::vector<rdprobe::host::ProcessEntry> processes;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Only process-id entries pass; at most nine digits keeps the number under 1,000,000,000,
        // so stoul and the 32-bit cast cannot overflow.
        if (name.empty() || name.size() > 9 ||
            name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string exe = std::filesystem::read_symlink(entry.path() / "exe", error).string();
        // The exe link can be unreadable, for example without permission; the command name in comm
        // stands in, without its newline.
        if (error || exe.empty()) {
            exe = ReadWholeFile((entry.path() / "comm").string()).value_or("");
            while (!exe.empty() && exe.back() == '\n') exe.pop_back();
        }
        if (exe.empty()) continue;  // the process ended meanwhile
        processes.push_back({PlatformPath(exe), static_cast<std::uint32_t>(std::stoul(name))});
    }
    return processes;
}

std::unique_ptr<rdprobe::host::Device> NoDevices::Open(std::string_view, std::uint32_t,
                                                       std::uint32_t, std::uint32_t,
                                                       std::uint32_t& error) {
    error = rdprobe::host::kErrorFileNotFound;
    return nullptr;
}

bool PosixFiles::Copy(std::string_view from, std::string_view to, bool failIfExists) {
    std::error_code error;
    // With none, copy_file fails when the target exists.
    const auto options = failIfExists ? std::filesystem::copy_options::none
                                      : std::filesystem::copy_options::overwrite_existing;
    const std::string source = NativePath(from);
    // A missing source, a folder or an unreadable status returns false.
    if (!std::filesystem::is_regular_file(source, error)) return false;
    return std::filesystem::copy_file(source, NativePath(to), options, error) && !error;
}

bool PosixFiles::Exists(std::string_view path) {
    std::error_code error;
    // A status error counts as not existing.
    return std::filesystem::exists(NativePath(path), error);
}

}  // namespace platform::posix
