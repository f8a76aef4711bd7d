/*
 * Refuses to go on, by throwing, while an office program's lock file lies beside the file. Only
 * the lock's presence decides; its content merely adds the holder to the message.
 */
#include "OfficeLock.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "LinkWalk.h"
#include "PlatformText.h"

namespace zelvaro {

namespace fs = std::filesystem;

namespace {

// For "data/a.csv" this is "data/.~lock.a.csv#".
fs::path lockFileOf(const fs::path& file) {
    fs::path name = ".~lock.";
    name += file.filename();
    name += "#";
    return file.parent_path() / name;
}

// Who holds the lock, as its first line tells ("full name,login,host,date,profile"):
// "Erika Muster auf praxis-pc"; nothing where it cannot be read.
std::string holderOf(const fs::path& lock) {
    std::ifstream in(lock, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::string fields[3];
    for (std::string& field : fields) {
        const std::size_t comma = line.find(',');
        // Each field needs a comma after it, so an empty, unreadable or shortened line names
        // nobody.
        if (comma == std::string::npos) return {};
        field = line.substr(0, comma);
        line.erase(0, comma + 1);
    }
    const std::string& who = fields[0].empty() ? fields[1] : fields[0];
    // Name and host together may take 200 bytes; longer ones are left out of the message.
    if (who.empty() || who.size() + fields[2].size() > 200) return {};
    return fields[2].empty() ? who : who + " auf " + fields[2];
}

}  // namespace

void failIfOpenInOffice(const fs::path& file) {
    std::error_code error;
    // The lock lies beside the name the file was opened by, which may be the link or its target.
    const fs::path candidates[] = {file, followLinks(file)};
    for (const fs::path& candidate : candidates) {
        const fs::path lock = lockFileOf(candidate);
        // Looks at the entry itself, so even a dangling link counts as a lock; a status that
        // cannot be read counts as none.
        if (!fs::exists(fs::symlink_status(lock, error))) {
            continue;
        }
        const std::string holder = holderOf(lock);
        throw std::runtime_error(
            "'" + utf8Text(file) + "' ist in LibreOffice oder OpenOffice geöffnet" +
            (holder.empty() ? std::string() : " (von " + holder + ")") + ", Sperrdatei '" +
            utf8Text(lock) + "'. Die Datei dort schließen; ist sie nirgends mehr geöffnet, " +
            "die Sperrdatei löschen.");
    }
}

}  // namespace zelvaro
