#pragma once

#include <filesystem>
#include <memory>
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
//   of the old content is kept beside it until the write is done, so a write killed
//   part-way can be undone; where the folder takes no copy (no new file can be created
//   there), the file is not touched and the save fails;
// - only a regular file is replaced: a FIFO, device or socket fails at once;
// - a file another program has locked (flock or a POSIX lock) is left as it is.
// Otherwise the bytes go to a temporary file beside the target (unnamed where the system
// has them), which is flushed and renamed over the target; the folder is flushed after.
// Temporary files left by an earlier save that was killed are removed first; only names of
// the save's own exact pattern are ever touched.
// On any failure throws std::runtime_error naming the file and the cause; the old file
// then stays as it was, or, where even putting it back failed, its content lies beside it
// under a name of ours for the next start or save; no temporary file is left. A write in
// place that cannot keep its copy does not start.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Replaces two files as one pair, each as writeFileAtomically does: both new contents are
// complete and on disk before either file is replaced, and when the second cannot be
// replaced the first gets its old content back. So the two files always belong together:
// the old pair after a failure, the new pair after success. A save killed part-way leaves
// the way back under names of ours, and the next save of the pair puts the old pair back
// first (and says so on standard error). Where LibreOffice or OpenOffice has either file
// open (its lock file lies beside it), nothing is touched and the save fails.
void writeFilePair(const std::filesystem::path& first, std::string_view firstBytes,
                   const std::filesystem::path& second, std::string_view secondBytes);

// What writeFilePair does first, and the program when it starts: where a save of this pair
// was cut off, both files get their content from before it back, and the save's own files
// are removed; standard error says what came back, or what could not (a file another
// program holds is left alone, and its way back stays for the next try).
void recoverInterruptedPair(const std::filesystem::path& first,
                            const std::filesystem::path& second);

}  // namespace zelvaro
