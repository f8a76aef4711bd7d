#include <windows.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>

#include "FileReplacement.h"
#include "LinkWalk.h"
#include "PlatformText.h"
#include "SaveNames.h"
#include "WayBack.h"
#include "WindowsFiles.h"

namespace zelvaro::files {

struct FileReplacement::State {
    fs::path file;
    fs::path temporary;  // the new content until commit()
    fs::path oldName;    // a second name of the replaced file from commit() to finish()
    bool existed = false;
    bool committed = false;
};

FileReplacement::FileReplacement(const fs::path& target, std::string_view bytes)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    const fs::path file = followLinks(target);
    state.file = file;
    recoverInterruptedSave(file);
    // The old file's attributes go to the new one; a read-only file is not replaced, as
    // on Linux a file the user may not write.
    const DWORD oldAttributes = GetFileAttributesW(file.c_str());
    DWORD keptAttributes = FILE_ATTRIBUTE_NORMAL;
    if (oldAttributes != INVALID_FILE_ATTRIBUTES) {
        state.existed = true;
        if ((oldAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            fail("Datei kann nicht ersetzt werden", file, EISDIR);
        }
        if ((oldAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            failWin32("Datei kann nicht ersetzt werden", file, ERROR_ACCESS_DENIED);
        }
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((oldAttributes & kKept) != 0) {
            keptAttributes = oldAttributes & kKept;
        }
    }
    removeStaleTemporaries(file);

    // Not shared for deleting while open, so that another save's removeStaleTemporaries
    // leaves it alone.
    HANDLE handle = INVALID_HANDLE_VALUE;
    fs::path temporary;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = randomName(file, kTemporaryEnd);
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             keptAttributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            failWin32("Temporäre Datei kann nicht angelegt werden neben", file, GetLastError());
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        failWin32("Temporäre Datei kann nicht angelegt werden neben", file, ERROR_FILE_EXISTS);
    }
    state.temporary = temporary;
    DWORD error = writeAll(handle, bytes);
    if (error == ERROR_SUCCESS && !FlushFileBuffers(handle)) {
        error = GetLastError();
    }
    if (!CloseHandle(handle) && error == ERROR_SUCCESS) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        failWin32("Datei kann nicht geschrieben werden", file, error);
    }
}

FileReplacement::~FileReplacement() {
    if (!state_->temporary.empty()) {
        DeleteFileW(state_->temporary.c_str());
    }
    if (state_->committed) {
        finish();
    }
}

void FileReplacement::commit() {
    State& state = *state_;
    // The way back, until the save is complete: the old file under a name of ours, or a
    // mark that there was none. Windows refuses to rename a file that another program
    // holds open without delete sharing (a spreadsheet does): then nothing has changed.
    const fs::path wayBack = randomName(state.file, state.existed ? kOldNameEnd : kNoneEnd);
    bool kept = false;
    if (state.existed) {
        kept = MoveFileExW(state.file.c_str(), wayBack.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    } else {
        const HANDLE mark = CreateFileW(wayBack.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        kept = mark != INVALID_HANDLE_VALUE;
        if (kept) CloseHandle(mark);  // only on success: it would overwrite the error's code
    }
    if (!kept) {
        failWin32("Datei kann nicht ersetzt werden", state.file, GetLastError());
    }
    state.oldName = wayBack;
    // ReplaceFileW would also keep the old file's access list, but where it fails part-way
    // (as under Wine) it can leave the old content under a temporary name.
    if (!MoveFileExW(state.temporary.c_str(), state.file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (state.existed) {
            MoveFileExW(wayBack.c_str(), state.file.c_str(), MOVEFILE_WRITE_THROUGH);
        } else {
            DeleteFileW(wayBack.c_str());
        }
        state.oldName.clear();
        failWin32("Datei kann nicht ersetzt werden", state.file, error);
    }
    state.temporary.clear();
    state.committed = true;
}

void FileReplacement::undo() noexcept {
    State& state = *state_;
    if (!state.committed) {
        return;
    }
    // Where the old content cannot come back now, its way back stays beside the file for
    // the next start or save, which finish it.
    const auto cannot = [&](DWORD error) {
        std::cerr << "Speichern abgebrochen: " << quoted(state.file)
                  << " kann nicht zurückgesetzt werden: " << windowsErrorText(error) << std::endl;
    };
    if (state.existed) {
        if (!MoveFileExW(state.oldName.c_str(), state.file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            cannot(GetLastError());
            state.committed = false;
            return;
        }
        state.oldName.clear();
    } else if (!DeleteFileW(state.file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        cannot(GetLastError());
        state.committed = false;
        return;
    }
    finish();
}

bool FileReplacement::finish() noexcept {
    State& state = *state_;
    if (!state.oldName.empty()) {
        if (!DeleteFileW(state.oldName.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        state.oldName.clear();
    }
    state.committed = false;
    return true;
}

}  // namespace zelvaro::files
