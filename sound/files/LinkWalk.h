#pragma once

#include <filesystem>

namespace zelvaro {

// The file a name leads to: symbolic links are followed, relative ones from the folder
// they lie in, up to 40 of them; the file itself need not exist. Throws
// std::runtime_error naming the link where one cannot be read or the links form a loop.
std::filesystem::path followLinks(std::filesystem::path path);

}  // namespace zelvaro
