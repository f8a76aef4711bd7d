#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "FileOps.h"
#include "PlatformText.h"
#include "SaveNames.h"

namespace zelvaro::files {

namespace {

// The extended-length form of a path (\\?\C:\...): the save's own names are longer than
// the file's, and a folder of 230 to 259 characters would hold the file but not them.
std::wstring longPath(const fs::path& path) {
    const std::wstring given = path.wstring();
    if (given.starts_with(L"\\\\?\\")) return given;
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return given;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(given.c_str(), size, full.data(), nullptr));
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

[[noreturn]] void failWin32(const char* what, const fs::path& path, DWORD error) {
    if (error == ERROR_PATH_NOT_FOUND) {
        const fs::path folder = folderOf(path);
        if (GetFileAttributesW(longPath(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
            throw FileError(goneFolderText(folder), static_cast<int>(error));
        }
    }
    fail(what, path, windowsErrorText(error), static_cast<int>(error));
}

DWORD writeAll(HANDLE handle, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr))
            return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return ERROR_SUCCESS;
}

// Closes a handle at the end of a scope.
struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

// Whether the file's access list has entries of its own (not only inherited ones, which a
// new file in the folder gets anyway).
bool hasOwnAccessList(PACL dacl, SECURITY_DESCRIPTOR_CONTROL control) {
    if ((control & SE_DACL_PROTECTED) != 0) return true;
    if (dacl == nullptr) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(dacl, i, &ace) &&
            (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0) {
            return true;
        }
    }
    return false;
}

// Gives the new file the old one's own access list. False where it cannot.
bool keepAccessList(HANDLE file, const fs::path& like) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(longPath(like).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return true;  // nothing the program may read, so nothing it could keep
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    bool kept = true;
    if (hasOwnAccessList(dacl, control)) {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        kept = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) ==
               ERROR_SUCCESS;
    }
    LocalFree(descriptor);
    return kept;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class WindowsFileOps final : public FileOps {
public:
    FileFacts examine(const fs::path& file) override {
        const std::wstring name = longPath(file);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) return {};
            failWin32("Datei kann nicht geprüft werden", file, error);
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            fail("Datei kann nicht ersetzt werden", file,
                 std::string("keine gewöhnliche Datei, sondern ein Ordner"), ERROR_DIRECTORY);
        }
        // A read-only file is not replaced, as on Linux a file the user may not write.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            failWin32("Datei kann nicht ersetzt werden", file, ERROR_ACCESS_DENIED);
        }
        // The right to rename it: Windows refuses that while another program has the file
        // open without sharing its deletion (a spreadsheet does).
        const Handle handle{CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!handle.valid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_SHARING_VIOLATION) {
                fail(
                    "Datei kann nicht ersetzt werden", file,
                    "sie wird von einem anderen Programm benutzt (" + windowsErrorText(error) + ")",
                    static_cast<int>(error));
            }
            failWin32("Datei kann nicht ersetzt werden", file, error);
        }
        BY_HANDLE_FILE_INFORMATION information{};
        const bool linked = GetFileInformationByHandle(handle.value, &information) &&
                            information.nNumberOfLinks > 1;
        return {true, linked};
    }

    bool exists(const fs::path& file) override {
        if (GetFileAttributesW(longPath(file).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        failWin32("Datei kann nicht geprüft werden", file, error);
    }

    // The folder's access list is every new file's, `ownerOnly` or not.
    bool create(const fs::path& name, std::string_view bytes, const fs::path* like, bool) override {
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        if (like != nullptr) {
            constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
            const DWORD old = GetFileAttributesW(longPath(*like).c_str());
            if (old != INVALID_FILE_ATTRIBUTES && (old & kKept) != 0) attributes = old & kKept;
        }
        const std::wstring path = longPath(name);
        // Not shared for deleting while open, so that another save's sweep leaves it alone.
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, attributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            failWin32("Datei kann nicht angelegt werden", name, GetLastError());
        }
        DWORD error = writeAll(handle, bytes);
        const bool kept =
            error != ERROR_SUCCESS || like == nullptr || keepAccessList(handle, *like);
        if (error == ERROR_SUCCESS && kept && !FlushFileBuffers(handle)) error = GetLastError();
        if (!CloseHandle(handle) && error == ERROR_SUCCESS) error = GetLastError();
        if (error != ERROR_SUCCESS || !kept) {
            DeleteFileW(path.c_str());
            if (error != ERROR_SUCCESS)
                failWin32("Datei kann nicht geschrieben werden", name, error);
        }
        return kept;
    }

    std::string read(const fs::path& file) override {
        const Handle handle{CreateFileW(longPath(file).c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!handle.valid()) failWin32("Datei kann nicht gelesen werden", file, GetLastError());
        std::string content;
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(handle.value, buffer, sizeof buffer, &got, nullptr)) {
                failWin32("Datei kann nicht gelesen werden", file, GetLastError());
            }
            if (got == 0) return content;
            content.append(buffer, got);
        }
    }

    void writeInPlace(const fs::path& file, std::string_view bytes) override {
        const Handle handle{CreateFileW(longPath(file).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!handle.valid()) failWin32("Datei kann nicht geöffnet werden", file, GetLastError());
        DWORD error = writeAll(handle.value, bytes);
        if (error == ERROR_SUCCESS &&
            (!SetEndOfFile(handle.value) || !FlushFileBuffers(handle.value))) {
            error = GetLastError();
        }
        if (error != ERROR_SUCCESS) failWin32("Datei kann nicht geschrieben werden", file, error);
    }

    // Written through: the rename is on disk when it returns.
    void rename(const fs::path& from, const fs::path& to) override {
        if (!MoveFileExW(longPath(from).c_str(), longPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            fail("Datei kann nicht umbenannt werden", from,
                 "in " + quoted(to.filename()) + ": " + windowsErrorText(error),
                 static_cast<int>(error));
        }
    }

    // A second name would not do: Windows does not replace a file that another program
    // holds open, even one that shares deleting, but it renames it.
    void keepUnder(const fs::path& file, const fs::path& name) override { rename(file, name); }

    bool sameFile(const fs::path& one, const fs::path& other) override {
        const auto identity = [](const fs::path& file, BY_HANDLE_FILE_INFORMATION& information) {
            const Handle handle{CreateFileW(longPath(file).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                            nullptr)};
            return handle.valid() && GetFileInformationByHandle(handle.value, &information);
        };
        BY_HANDLE_FILE_INFORMATION first{}, second{};
        return identity(one, first) && identity(other, second) &&
               first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
               first.nFileIndexHigh == second.nFileIndexHigh &&
               first.nFileIndexLow == second.nFileIndexLow;
    }

    // A file another program has open with delete sharing keeps its name until that
    // program closes it; a leftover to the next repair, no more.
    void remove(const fs::path& file) override {
        if (!DeleteFileW(longPath(file).c_str())) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                failWin32("Datei kann nicht gelöscht werden", file, error);
            }
        }
    }

    std::vector<fs::path> list(const fs::path& folder) override {
        std::vector<fs::path> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW((longPath(folder) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            failWin32("Ordner kann nicht gelesen werden", folder, GetLastError());
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.emplace_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    // A running save holds its files open without delete sharing: removing one fails.
    bool heldByARunningSave(const fs::path&) override { return false; }

    void flushFolder(const fs::path& folder) override {
        const Handle handle{CreateFileW(longPath(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        if (!handle.valid()) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED) return;  // the renames were written through
            failWin32("Ordner kann nicht auf die Platte geschrieben werden", folder, error);
        }
        if (!FlushFileBuffers(handle.value)) {
            const DWORD error = GetLastError();
            // File systems and versions that cannot flush a folder: the renames were
            // written through already.
            if (error != ERROR_INVALID_FUNCTION && error != ERROR_ACCESS_DENIED &&
                error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
                error != ERROR_INVALID_HANDLE) {
                failWin32("Ordner kann nicht auf die Platte geschrieben werden", folder, error);
            }
        }
    }
};

}  // namespace

FileOps& systemFileOps() {
    static WindowsFileOps ops;
    return ops;
}

}  // namespace zelvaro::files
