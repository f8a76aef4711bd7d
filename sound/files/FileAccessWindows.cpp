/*
 * Does the file operations behind saving and undoing a save with Win32 calls. Moving and deleting
 * hand back the system's reason as text, empty on success, while writing in place throws through
 * failWin32. No state is kept between calls.
 */
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "FileAccess.h"
#include "OfficeLock.h"
#include "PlatformText.h"
#include "SaveNames.h"
#include "WindowsFiles.h"

namespace zelvaro::files {

// The code is passed in, so the caller reads it before the strings built here can change the
// thread's last error.
void failWin32(const char* what, const fs::path& path, DWORD error) {
    throw std::runtime_error(std::string(what) + " " + quoted(path) + ": " +
                             windowsErrorText(error));
}

DWORD writeAll(HANDLE handle, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) {
            return GetLastError();
        }
        // Without this, a write that succeeds with no progress would loop forever.
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        done += written;
    }
    return ERROR_SUCCESS;
}

std::string moveOver(const fs::path& from, const fs::path& to) {
    // Write-through makes the call return only once the move is on disk.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? std::string()
               : windowsErrorText(GetLastError());
}

std::string removeFile(const fs::path& file) {
    return DeleteFileW(file.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND
               ? std::string()
               : windowsErrorText(GetLastError());
}

bool isUnclaimed(const fs::path&) { return true; }

// Windows itself refuses to replace a file another program holds open.
void failIfHeldElsewhere(const fs::path& file) { failIfOpenInOffice(file); }

std::optional<std::string> readWhole(const fs::path& file, std::string* why) {
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() || in.bad()) {
        if (why != nullptr) *why = windowsErrorText(GetLastError());
        return std::nullopt;
    }
    return content;
}

void writeInPlace(const fs::path& file, std::string_view bytes) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failWin32("Datei kann nicht geöffnet werden", file, GetLastError());
    }
    DWORD error = writeAll(handle, bytes);
    // The file pointer now stands at bytes.size(), so the end is cut there: 4 bytes written over
    // 10 leave 4.
    if (error == ERROR_SUCCESS && (!SetEndOfFile(handle) || !FlushFileBuffers(handle))) {
        error = GetLastError();
    }
    // The error is already saved, and closing comes before the throw so that the handle is not
    // leaked.
    CloseHandle(handle);
    if (error != ERROR_SUCCESS) {
        failWin32("Datei kann nicht geschrieben werden", file, error);
    }
}

}  // namespace zelvaro::files
