#pragma once

#include <filesystem>
#include <string_view>

namespace zelvaro {

// Replaces `target` with `bytes` only once they are completely on disk: writes a temporary
// file beside it, checks every write and the close, then renames it over the target.
// On any failure throws std::runtime_error, removes the temporary file and leaves the old
// target exactly as it was.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zelvaro
