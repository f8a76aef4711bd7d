/*
 * Carries the extended attributes of a file over to an already open one, name by name. The first
 * that cannot be read or set ends the copy with false, and those set before it stay on the new
 * file.
 */
#include <sys/xattr.h>

#include <cerrno>
#include <string>

#include "FileIdentity.h"

namespace zelvaro::files {

namespace fs = std::filesystem;

bool copyExtendedAttributes(const fs::path& from, int to) {
    const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP;  // none on this file system
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    // A list that grew since the size was asked no longer fits; the call then fails and so does
    // the copy.
    const ssize_t listed = ::llistxattr(from.c_str(), names.data(), names.size());
    if (listed < 0) {
        return false;
    }
    names.resize(static_cast<std::size_t>(listed));
    // Names lie end to end, each closed by a NUL: for "user.a" and "user.b", `at` goes 0, 7, 14.
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        const ssize_t length = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0) return false;
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
            // Labels of the security module are the system's to give, not the user's.
            if (name.starts_with("security.") && (errno == EPERM || errno == ENOTSUP)) continue;
            return false;
        }
    }
    return true;
}

}  // namespace zelvaro::files
