#pragma once

#include <windows.h>

#include <filesystem>
#include <string_view>

namespace zelvaro::files {

// Throws std::runtime_error: "<what> '<path>': <the system's text for error>".
[[noreturn]] void failWin32(const char* what, const std::filesystem::path& path, DWORD error);

// Writes all of `bytes` to the file. Returns ERROR_SUCCESS or the error of the failed write.
DWORD writeAll(HANDLE handle, std::string_view bytes);

}  // namespace zelvaro::files
