#pragma once

#include <filesystem>

namespace zelvaro::files {

// Gives the new file (open as `to`) everything else the user gave the old one: extended
// attributes, and with them the access list (system.posix_acl_access); called after the
// mode is set, so that the list's mask stays. Returns whether all of them could be kept.
bool copyExtendedAttributes(const std::filesystem::path& from, int to);

}  // namespace zelvaro::files
