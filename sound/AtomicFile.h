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
//   data; so is a file in a folder where no new file can be created.
// Otherwise the bytes go to a temporary file beside the target (unnamed where the system
// has them), which is flushed and renamed over the target; the folder is flushed after.
// Temporary files left by an earlier save that was killed are removed first.
// On any failure throws std::runtime_error naming the file and the cause; the old file
// then stays as it was (except after a failed write in place) and no temporary file is left.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zelvaro
