#pragma once

#include <filesystem>
#include <string_view>

namespace zelvaro {

// Replaces the file `target` with `bytes` only once they are completely on disk, and keeps
// what the user gave the file:
// - a symbolic link stays a link; the file it leads to is replaced (or created);
// - the new file gets the old one's permission bits, and its owner and group where the
//   process may set them; a file the process may not write is not replaced;
// - a file with several hard links is written in place, so that every name sees the new
//   data; so is one whose owner, group or extended attributes (access list) a new file
//   could not keep, and one in a folder that forbids the rename (sticky). A complete copy
//   of the old content is kept beside it until the write is done, so a write cut off
//   part-way can be undone; where the folder takes no copy (no new file can be created
//   there), the file is not touched and the save fails;
// - only a regular file is replaced: a FIFO, device, socket or folder fails at once;
// - a file another program has locked (flock or a POSIX lock, on Windows a handle that
//   does not share deleting) or has open in LibreOffice is left as it is.
// No step needs hard links, so the same holds on FAT and exFAT and on network shares.
// The way there is the journal's (see PairJournal.h); a save cut off earlier is rolled
// back first. On any failure throws std::runtime_error naming the file and the cause;
// the old file then stays as it was, and nothing of the save is left beside it, or, where
// even putting it back failed, its journal stays for the next start or save.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Replaces two files as one pair, each as writeFileAtomically does: after a failure the
// old pair, after success the new pair, never a mix, also where the save is killed or the
// power fails part-way (the next start or save rolls an unfinished one back).
void writeFilePair(const std::filesystem::path& first, std::string_view firstBytes,
                   const std::filesystem::path& second, std::string_view secondBytes);

// Throws std::runtime_error, as writeFilePair would before it changes anything, where
// either file cannot be replaced now (not a regular file, not writable, held by another
// program, open in LibreOffice), so that nothing is prepared for a save that cannot be.
void failIfPairCannotBeSaved(const std::filesystem::path& first,
                             const std::filesystem::path& second);

// What writeFilePair does first, and the program when it starts: a save of this pair that
// was cut off is rolled back, and standard error says so; what committed saves left is
// removed without a word. A file another program holds is left alone, and the save's
// journal stays for the next try.
void recoverInterruptedPair(const std::filesystem::path& first,
                            const std::filesystem::path& second);

}  // namespace zelvaro
