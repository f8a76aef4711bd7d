/*
 * Each function first resolves symbolic links and works on the resulting paths; a save then runs
 * repair before replaceTogether, so that leftovers of an earlier save are settled before a new one
 * begins.
 */
#include "AtomicFile.h"

#include <iostream>
#include <stdexcept>

#include "FileOps.h"
#include "LinkWalk.h"
#include "OfficeLock.h"
#include "PairJournal.h"

namespace zelvaro {

using namespace files;

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    const fs::path file = followLinks(target);
    repair(systemFileOps(), {file});
    replaceTogether(systemFileOps(), {{file, bytes}});
}

void writeFilePair(const fs::path& first, std::string_view firstBytes, const fs::path& second,
                   std::string_view secondBytes) {
    // Both paths are resolved before anything changes, so a link that cannot be followed fails the
    // save with both files untouched.
    const fs::path one = followLinks(first);
    const fs::path other = followLinks(second);
    repair(systemFileOps(), {one, other});
    replaceTogether(systemFileOps(), {{one, firstBytes}, {other, secondBytes}});
}

void failIfPairCannotBeSaved(const fs::path& first, const fs::path& second) {
    for (const fs::path& file : {followLinks(first), followLinks(second)}) {
        failIfOpenInOffice(file);
        systemFileOps().examine(file);
    }
}

// A std::exception from either step is reported and ends here, so the caller goes on.
void recoverInterruptedPair(const fs::path& first, const fs::path& second) {
    try {
        repair(systemFileOps(), {followLinks(first), followLinks(second)});
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;  // a link that cannot be followed
    }
}

}  // namespace zelvaro
