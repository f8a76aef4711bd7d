/*
 * Finds the names an interrupted save left beside a file, puts the earlier content back from them
 * and clears away the rest. recoverInterruptedSave ties the steps together: it searches, restores
 * what a lone file needs, then searches again and discards. A failed restore ends it before
 * anything is discarded.
 */
#include "WayBack.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "FileAccess.h"
#include "SaveNames.h"

namespace zelvaro::files {

WayBack wayBackOf(const fs::path& file) {
    WayBack way;
    for (const fs::path& name : oursBeside(file, kOldNameEnd))
        if (isUnclaimed(name)) way.old.push_back(name);
    for (const fs::path& name : oursBeside(file, kCopyEnd))
        if (isUnclaimed(name)) way.copy.push_back(name);
    for (const fs::path& name : oursBeside(file, kNoneEnd))
        if (isUnclaimed(name)) way.none.push_back(name);
    return way;
}

bool restore(const fs::path& file, const WayBack& way) {
    // Returns false, so that one assignment to whole both reports the failure and records it.
    const auto cannot = [&](const std::string& why) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(file)
                  << " kann nicht wiederhergestellt werden: " << why << std::endl;
        return false;
    };
    try {
        failIfHeldElsewhere(file);
    } catch (const std::runtime_error& error) {
        return cannot(error.what());
    }
    bool whole = true;
    for (const fs::path& copy : way.copy) {
        std::string why;
        const auto content = readWhole(copy, &why);
        if (!content) {
            whole = cannot(quoted(copy) + " ist nicht lesbar: " + why);
            continue;
        }
        try {
            writeInPlace(file, *content);
            // Reached only if the write did not throw, so a failed write keeps its copy.
            removeFile(copy);
        } catch (const std::runtime_error& error) {
            whole = cannot(error.what());
        }
    }
    for (const fs::path& old : way.old) {
        if (const std::string why = moveOver(old, file); !why.empty()) {
            whole = cannot(why);
        }
    }
    for (const fs::path& none : way.none) {
        // The file goes before its marker: if it cannot be removed, the marker stays for a later
        // call.
        if (const std::string why = removeFile(file); !why.empty()) {
            whole = cannot(why);
            continue;
        }
        removeFile(none);
    }
    if (whole) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(file)
                  << " hat wieder den Inhalt von davor" << std::endl;
    }
    return whole;
}

void discard(const WayBack& way) {
    for (const auto* names : {&way.old, &way.copy, &way.none})
        for (const fs::path& name : *names) removeFile(name);
}

void removeStaleTemporaries(const fs::path& file) {
    for (const fs::path& name : oursBeside(file, kTemporaryEnd)) {
        if (isUnclaimed(name)) removeFile(name);
    }
}

void recoverInterruptedSave(const fs::path& file) {
    const WayBack way = wayBackOf(file);
    std::error_code error;
    const bool missing = !fs::exists(fs::symlink_status(file, error));
    // Leaves none out, because restore would delete the file for it.
    WayBack back{{}, way.copy, {}};
    // One name is enough: each further move would replace the file just put back.
    if (missing && !way.old.empty()) back.old.push_back(way.old.front());
    if (back.any() && !restore(file, back)) {
        return;  // the way back stays for the next try
    }
    // Searched afresh, since restore uses names up: of two old ones, the first may now be the file
    // and only the second is left to discard.
    const WayBack left = wayBackOf(file);
    discard(WayBack{left.old, {}, left.none});
}

}  // namespace zelvaro::files
