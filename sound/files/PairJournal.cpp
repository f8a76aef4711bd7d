#include "PairJournal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "OfficeLock.h"
#include "PlatformText.h"
#include "SaveNames.h"

namespace zelvaro::files {

namespace {

constexpr const char* kJournalEnd = ".zelvaro-journal";
constexpr std::string_view kHeader = "zelvaro-journal 1\n";
constexpr std::string_view kEnd = "end ";

// How one target is replaced, and how its old content comes back.
struct Entry {
    enum class Kind : char { replaced = 'R', added = 'N', inPlace = 'I' } kind{};
    fs::path target;
    fs::path temporary;  // replaced, added: the new content until it takes the name
    fs::path kept;       // replaced: the old file's second name; inPlace: its old content
    std::string_view bytes;
};

std::uint64_t checksum(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// A file in the journal's own folder is named without the folder, so that the journal
// holds wherever the folder is reached from; any other by its full path.
std::string nameInJournal(const fs::path& file, const fs::path& folder) {
    if (folderOf(file) == folder) return utf8Text(file.filename());
    return utf8Text(fs::absolute(file));
}

fs::path nameFromJournal(const std::string& name, const fs::path& folder) {
    const fs::path path(std::u8string(name.begin(), name.end()));
    return path.is_absolute() || folder == "." ? path : folder / path;
}

// Each field as its length, a colon and its bytes: any name survives, line ends included.
void addField(std::string& text, const std::string& field) {
    text += ' ';
    text += std::to_string(field.size());
    text += ':';
    text += field;
}

std::string journalText(const std::vector<Entry>& entries, const fs::path& folder) {
    std::string text(kHeader);
    for (const Entry& entry : entries) {
        text += static_cast<char>(entry.kind);
        addField(text, nameInJournal(entry.target, folder));
        addField(text, entry.temporary.empty() ? "" : nameInJournal(entry.temporary, folder));
        addField(text, entry.kept.empty() ? "" : nameInJournal(entry.kept, folder));
        text += '\n';
    }
    char sum[24];
    std::snprintf(sum, sizeof sum, "%016llx\n", static_cast<unsigned long long>(checksum(text)));
    return text + std::string(kEnd) + sum;
}

// The entries of a whole journal; nothing where it is cut short or damaged.
std::optional<std::vector<Entry>> parseJournal(std::string_view text, const fs::path& folder) {
    const std::size_t end = text.rfind(kEnd);
    if (!text.starts_with(kHeader) || end == std::string_view::npos ||
        text.size() != end + kEnd.size() + 17 || text.back() != '\n') {
        return std::nullopt;
    }
    std::uint64_t sum = 0;
    const char* digits = text.data() + end + kEnd.size();
    if (std::from_chars(digits, digits + 16, sum, 16).ptr != digits + 16 ||
        sum != checksum(text.substr(0, end))) {
        return std::nullopt;
    }
    std::vector<Entry> entries;
    std::string_view rest = text.substr(kHeader.size(), end - kHeader.size());
    const auto field = [&rest](std::string& out) {
        if (!rest.starts_with(' ')) return false;
        rest.remove_prefix(1);
        std::size_t length = 0;
        const auto [after, error] = std::from_chars(rest.data(), rest.data() + rest.size(), length);
        if (error != std::errc() || after == rest.data() + rest.size() || *after != ':')
            return false;
        rest.remove_prefix(static_cast<std::size_t>(after - rest.data()) + 1);
        if (length > rest.size()) return false;
        out.assign(rest.substr(0, length));
        rest.remove_prefix(length);
        return true;
    };
    while (!rest.empty()) {
        Entry entry;
        const char kind = rest.front();
        if (kind != 'R' && kind != 'N' && kind != 'I') return std::nullopt;
        entry.kind = static_cast<Entry::Kind>(kind);
        rest.remove_prefix(1);
        std::string target, temporary, kept;
        if (!field(target) || !field(temporary) || !field(kept) || !rest.starts_with('\n')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
        entry.target = nameFromJournal(target, folder);
        if (!temporary.empty()) entry.temporary = nameFromJournal(temporary, folder);
        if (!kept.empty()) entry.kept = nameFromJournal(kept, folder);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<fs::path> foldersOf(const fs::path& journal, const std::vector<Entry>& entries) {
    std::vector<fs::path> folders{folderOf(journal)};
    for (const Entry& entry : entries) {
        const fs::path folder = folderOf(entry.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

void flushAll(FileOps& ops, const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) ops.flushFolder(folder);
}

// Also from destructors: nothing escapes.
void removeQuietly(FileOps& ops, const fs::path& name) noexcept {
    try {
        ops.remove(name);
    } catch (...) {
        // A leftover; the next repair tries again.
    }
}

void apply(FileOps& ops, const Entry& entry) {
    switch (entry.kind) {
        case Entry::Kind::replaced:
            ops.keepUnder(entry.target, entry.kept);
            ops.rename(entry.temporary, entry.target);
            break;
        case Entry::Kind::added:
            ops.rename(entry.temporary, entry.target);
            break;
        case Entry::Kind::inPlace:
            ops.writeInPlace(entry.target, entry.bytes);
            break;
    }
}

// Brings every target's old content back, from wherever a save or an earlier roll back
// was cut off: each step looks at what is there, so running it again is harmless. The
// journal goes last, once the old files are on disk. Throws where a step fails; the
// journal then stays.
void rollBack(FileOps& ops, const fs::path& journal, const std::vector<Entry>& entries) {
    // Every file is tried, so that one that cannot come back now holds back no other.
    std::exception_ptr failure;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const Entry& entry = *it;
        try {
            switch (entry.kind) {
                case Entry::Kind::replaced:
                    if (ops.exists(entry.kept)) {
                        // A second name of the file still in place: it was never replaced.
                        if (ops.sameFile(entry.kept, entry.target)) {
                            ops.remove(entry.kept);
                        } else {
                            ops.rename(entry.kept, entry.target);
                        }
                    }
                    ops.remove(entry.temporary);
                    break;
                case Entry::Kind::added:
                    // The new file took the name once its temporary name is gone.
                    if (!ops.exists(entry.temporary)) ops.remove(entry.target);
                    ops.remove(entry.temporary);
                    break;
                case Entry::Kind::inPlace:
                    // Without the copy, an earlier roll back has already put it back. A file
                    // that still has its old content is not written, so that one another
                    // program holds open without sharing writes needs nothing.
                    if (ops.exists(entry.kept)) {
                        const std::string old = ops.read(entry.kept);
                        if (ops.read(entry.target) != old) ops.writeInPlace(entry.target, old);
                    }
                    break;
            }
        } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    const std::vector<fs::path> folders = foldersOf(journal, entries);
    flushAll(ops, folders);
    ops.remove(journal);
    ops.flushFolder(folderOf(journal));
    for (const Entry& entry : entries) {
        if (entry.kind == Entry::Kind::inPlace) removeQuietly(ops, entry.kept);
    }
}

bool isLeftoverOf(const fs::path& name, const fs::path& file) {
    for (const char* kind : {kTemporaryEnd, kOldNameEnd, kCopyEnd, kNoneEnd}) {
        if (isOurs(name, file, kind)) return true;
    }
    return false;
}

void sweepLeftovers(FileOps& ops, const std::vector<fs::path>& files) {
    std::vector<fs::path> folders;
    for (const fs::path& file : files) {
        const fs::path folder = folderOf(file);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        std::vector<fs::path> names;
        try {
            names = ops.list(folder);
        } catch (const std::exception&) {
            continue;
        }
        for (const fs::path& name : names) {
            const bool ours = std::any_of(files.begin(), files.end(), [&](const fs::path& f) {
                return folderOf(f) == folder && isLeftoverOf(name, f);
            });
            const fs::path path = folder == "." ? name : folder / name;
            if (ours && !ops.heldByARunningSave(path)) removeQuietly(ops, path);
        }
    }
}

void repairJournal(FileOps& ops, const fs::path& journal) {
    const fs::path folder = folderOf(journal);
    std::string text;
    try {
        text = ops.read(journal);
    } catch (const FileError& error) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(journal)
                  << " kann nicht gelesen werden: " << error.what() << std::endl;
        return;
    }
    const auto entries = parseJournal(text, folder);
    if (!entries) {
        // Cut off while it was written: no file of the save had changed yet.
        removeQuietly(ops, journal);
        return;
    }
    const fs::path& first = entries->front().target;
    try {
        for (const Entry& entry : *entries) {
            failIfOpenInOffice(entry.target);
            if (ops.exists(entry.target)) ops.examine(entry.target);
        }
        rollBack(ops, journal, *entries);
    } catch (const std::exception& error) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(first)
                  << " kann nicht wiederhergestellt werden: " << error.what() << std::endl;
        return;
    }
    for (const Entry& entry : *entries) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(entry.target)
                  << " hat wieder den Inhalt von davor" << std::endl;
    }
}

}  // namespace

fs::path journalBeside(const fs::path& first) {
    fs::path name = first.filename();
    name += kJournalEnd;
    return first.parent_path() / name;
}

void replaceTogether(FileOps& ops, const std::vector<Replacement>& files) {
    const fs::path journal = journalBeside(files.front().target);
    std::vector<Entry> entries;
    // What the save made before its journal exists; removed again should it fail.
    struct Made {
        FileOps& ops;
        std::vector<fs::path> names;
        ~Made() {
            for (const fs::path& name : names) removeQuietly(ops, name);
        }
    } made{ops, {}};
    for (const Replacement& file : files) {
        failIfOpenInOffice(file.target);
        const FileFacts facts = ops.examine(file.target);
        Entry entry;
        entry.target = file.target;
        entry.bytes = file.bytes;
        bool inPlace = facts.inPlace;
        if (!inPlace) {
            const fs::path temporary = randomName(file.target, kTemporaryEnd);
            // Readable by the owner only until it has the old file's rights.
            if (ops.create(temporary, file.bytes, facts.exists ? &file.target : nullptr, false)) {
                made.names.push_back(temporary);
                entry.temporary = temporary;
                entry.kind = facts.exists ? Entry::Kind::replaced : Entry::Kind::added;
                if (facts.exists) entry.kept = randomName(file.target, kOldNameEnd);
            } else {
                inPlace = true;  // a new file could not keep what the old one has
            }
        }
        if (inPlace) {
            // Without a complete copy of the old content, a write in place never starts.
            const std::string old = ops.read(file.target);
            entry.kind = Entry::Kind::inPlace;
            entry.kept = randomName(file.target, kCopyEnd);
            ops.create(entry.kept, old, nullptr, true);
            made.names.push_back(entry.kept);
        }
        entries.push_back(std::move(entry));
    }
    ops.create(journal, journalText(entries, folderOf(journal)), nullptr, true);
    made.names.push_back(journal);
    const std::vector<fs::path> folders = foldersOf(journal, entries);
    flushAll(ops, folders);
    made.names.clear();  // from here on the journal is the way back

    try {
        for (const Entry& entry : entries) apply(ops, entry);
        flushAll(ops, folders);
        ops.remove(journal);
        ops.flushFolder(folderOf(journal));
    } catch (...) {
        try {
            rollBack(ops, journal, entries);
        } catch (const std::exception& error) {
            std::cerr << "Speichern abgebrochen: " << quoted(entries.front().target)
                      << " kann erst beim nächsten Start zurückgesetzt werden: " << error.what()
                      << std::endl;
        }
        throw;
    }
    for (const Entry& entry : entries) {
        if (!entry.kept.empty()) removeQuietly(ops, entry.kept);
    }
}

void repair(FileOps& ops, const std::vector<fs::path>& files) {
    bool journalLeft = false;
    for (const fs::path& file : files) {
        const fs::path journal = journalBeside(file);
        try {
            if (ops.exists(journal)) repairJournal(ops, journal);
            journalLeft = journalLeft || ops.exists(journal);
        } catch (const std::exception& error) {
            journalLeft = true;
            std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(journal)
                      << " kann nicht geprüft werden: " << error.what() << std::endl;
        }
    }
    // A journal that stays still needs the names it lists.
    if (!journalLeft) sweepLeftovers(ops, files);
}

}  // namespace zelvaro::files
