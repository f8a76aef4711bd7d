#include <cerrno>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "WindowsFiles.h"
#endif

#include "AtomicFile.h"
#include "FileReplacement.h"
#include "LinkWalk.h"
#include "OfficeLock.h"
#include "SaveNames.h"
#include "WayBack.h"

namespace zelvaro {

using namespace files;

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    FileReplacement replacement(target, bytes);
    replacement.commit();
    replacement.finish();
}

// A pair: the first file keeps its way back until the second is complete, so a way back
// of the first means the save was cut off, and both files return to what they were.
// Without one, what the second has left is only untidied. Temporary files of a killed
// save go too.
void recoverInterruptedPair(const fs::path& first, const fs::path& second) {
    const fs::path one = followLinks(first);
    const fs::path other = followLinks(second);
    const WayBack oneWay = wayBackOf(one);
    const WayBack otherWay = wayBackOf(other);
    if (oneWay.any()) {
        // Without the first back, the second keeps its way back for the next try too.
        if (restore(one, oneWay) && otherWay.any()) restore(other, otherWay);
    } else {
        discard(otherWay);
    }
    removeStaleTemporaries(one);
    removeStaleTemporaries(other);
}

void writeFilePair(const fs::path& first, std::string_view firstBytes, const fs::path& second,
                   std::string_view secondBytes) {
    // A spreadsheet holding either file keeps both as they are.
    failIfOpenInOffice(first);
    failIfOpenInOffice(second);
    recoverInterruptedPair(first, second);
    FileReplacement one(first, firstBytes);
    FileReplacement other(second, secondBytes);
    one.commit();
    try {
        other.commit();
    } catch (...) {
        one.undo();
        throw;
    }
    // The first file's way back gone is the moment the new pair counts; while it stays,
    // the next start would take the save for cut off and bring the old pair back.
    if (!one.finish()) {
#ifdef _WIN32
        const DWORD error = GetLastError();
#else
        const int error = errno;
#endif
        other.undo();
        one.undo();
#ifdef _WIN32
        failWin32("Sicherung kann nicht entfernt werden neben", first, error);
#else
        fail("Sicherung kann nicht entfernt werden neben", first, error);
#endif
    }
    other.finish();  // what it leaves, the next save or start removes
}

}  // namespace zelvaro
