/*
 * Resolves a chain of symbolic links hop by hop, looking only at the last part of the path, so
 * that a save replaces the file at the end and not a link to it.
 */
#include "LinkWalk.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "PlatformText.h"

namespace zelvaro {

namespace fs = std::filesystem;

std::filesystem::path followLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        // A missing file or an unreadable status counts as no link, so the name comes back for the
        // caller to check.
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return path;
        }
        const fs::path to = fs::read_symlink(path, error);
        if (error) {
            throw std::runtime_error("Verknüpfung kann nicht gelesen werden '" + utf8Text(path) +
                                     "': " + error.message());
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    throw std::runtime_error("Verknüpfung kann nicht aufgelöst werden '" + utf8Text(path) +
                             "': mehr als 40 Verknüpfungen hintereinander, wohl ein Kreis");
}

}  // namespace zelvaro
