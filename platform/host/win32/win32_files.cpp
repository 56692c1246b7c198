/*
 * Copies files and tests whether they exist using the ANSI file functions. Each call copies its
 * string views into temporary strings, so the system receives zero-terminated paths.
 */
#include "platform/host/win32/win32_files.h"

#include <windows.h>

#include <string>

namespace platform::win32 {

bool Win32Files::Copy(std::string_view from, std::string_view to, bool failIfExists) {
    return CopyFileA(std::string(from).c_str(), std::string(to).c_str(),
                     failIfExists ? TRUE : FALSE) != FALSE;
}

bool Win32Files::Exists(std::string_view path) {
    HANDLE file = CreateFileA(std::string(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Any failure to open counts as absent, not only a missing file; a file that cannot be opened
    // for reading also reads as absent.
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

}  // namespace platform::win32
