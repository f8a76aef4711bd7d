#pragma once

#include <filesystem>

namespace zelvaro {

// LibreOffice and OpenOffice keep no lock the system knows of on a file they have open;
// they leave a lock file beside it instead, ".~lock.<name>#". Throws std::runtime_error
// naming that lock file, who holds it, and what to do about one left behind, where such a
// lock file lies beside `file` (or beside the file a link named `file` leads to).
void failIfOpenInOffice(const std::filesystem::path& file);

}  // namespace zelvaro
