/*
 * Holds one folder in memory as names that lead to numbered inodes, each with the content running
 * programs see and the content on disk, so that a save can be cut off at a chosen point. The file
 * operations that change something do it in counted steps between step() and stepDone(), which
 * throw Cut at the step set with cutAt(); after that, further steps do nothing. afterKill() or
 * afterPowerCut() then readies the model for the next run. Refusals over other programs' handles
 * come only under the Windows rules.
 */
#include "ModelFileOps.h"

#include <algorithm>
#include <cerrno>

#include "SaveNames.h"

namespace zelvaro::files {

namespace {

// Windows' codes for the model's refusals.
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kFileExists = 80;

// The folder part is dropped: /a/x and /b/x are the same entry.
std::string key(const fs::path& file) { return file.filename().string(); }

}  // namespace

// Starting state for a test: content and name count as on disk at once, and no step is used up.
void ModelFileOps::lay(const std::string& name, const std::string& bytes) {
    const int inode = nextInode_++;
    inodes_[inode] = Inode{bytes, bytes};
    names_[name] = inode;
    durableNames_[name] = inode;
}

void ModelFileOps::hardLink(const std::string& existing, const std::string& name) {
    names_[name] = names_.at(existing);
    durableNames_[name] = names_.at(existing);
}

// The hold lies on the inode, so it counts for each hard link of the file.
void ModelFileOps::holdOpen(const std::string& name, unsigned share) {
    Inode& inode = inodes_.at(names_.at(name));
    inode.held = true;
    inode.heldShare = share;
}

void ModelFileOps::closeOtherPrograms() {
    for (auto& [number, inode] : inodes_) {
        if (inode.deletePending) {
            // The number is captured by value because the change outlives this loop in unflushed_.
            // Until the folder is flushed, a power cut can bring the deleted name back.
            change([number = number](Names& names) {
                std::erase_if(names, [&](const auto& entry) { return entry.second == number; });
            });
        }
        inode.held = false;
        inode.deletePending = false;
    }
}

std::optional<std::string> ModelFileOps::bytesOf(const std::string& name) const {
    const auto found = names_.find(name);
    if (found == names_.end()) return std::nullopt;
    return inodes_.at(found->second).bytes;
}

std::vector<std::string> ModelFileOps::names() const {
    std::vector<std::string> all;
    for (const auto& entry : names_) all.push_back(entry.first);
    return all;
}

// With the count at 0, cutAt(2, false) leaves a create() with an empty file: step 1 made the name,
// step 2 would have written the bytes. With `after` true the bytes are there, but not yet on disk.
void ModelFileOps::cutAt(int step, bool after) {
    cutStep_ = step;
    cutAfter_ = after;
}

// A kill loses nothing already written, flushed or not, so names and contents stay; only the count
// starts again.
void ModelFileOps::afterKill() {
    cut_ = false;
    cutStep_ = 0;
    steps_ = 0;
}

// The first `keptChanges` unflushed folder changes reach the disk, in their order. After create(t)
// and rename(t, x) without a flush, 0 leaves neither name, 1 leaves t and 2 leaves x.
void ModelFileOps::afterPowerCut(std::size_t keptChanges) {
    names_ = durableNames_;
    for (std::size_t i = 0; i < keptChanges && i < unflushed_.size(); ++i) unflushed_[i](names_);
    durableNames_ = names_;
    unflushed_.clear();
    for (auto it = inodes_.begin(); it != inodes_.end();) {
        if (linksOf(it->first) == 0) {
            it = inodes_.erase(it);
            continue;
        }
        Inode& inode = it->second;
        // Content falls back to its last flush: a file whose name survived but whose bytes were
        // not flushed comes back empty.
        inode.bytes = inode.durable;
        inode.held = false;
        inode.deletePending = false;
        ++it;
    }
    afterKill();
}

// False after the cut, so that cleanup in the caller's handlers and destructors changes nothing,
// as in a program that is dead.
bool ModelFileOps::step() {
    if (cut_) return false;
    ++steps_;
    if (steps_ == cutStep_ && !cutAfter_) {
        cut_ = true;
        throw Cut{};
    }
    return true;
}

void ModelFileOps::stepDone() {
    if (!cut_ && steps_ == cutStep_ && cutAfter_) {
        cut_ = true;
        throw Cut{};
    }
}

// Applied now and kept for replay on the durable names, so the function must hold its captures by
// value.
void ModelFileOps::change(std::function<void(Names&)> folderChange) {
    folderChange(names_);
    unflushed_.push_back(std::move(folderChange));
}

std::size_t ModelFileOps::linksOf(int inode) const {
    return static_cast<std::size_t>(std::count_if(
        names_.begin(), names_.end(), [&](const auto& entry) { return entry.second == inode; }));
}

// Must not return: inodeOf() uses its iterator right after the call.
void ModelFileOps::failWith(const char* what, const fs::path& file, int posix,
                            int windowsCode) const {
    const int code = windows() ? windowsCode : posix;
    fail(what, file, "Fehler " + std::to_string(code) + " des Modells", code);
}

int ModelFileOps::inodeOf(const fs::path& file, const char* what) const {
    const auto found = names_.find(key(file));
    if (found == names_.end()) failWith(what, file, ENOENT, kFileNotFound);
    return found->second;
}

FileFacts ModelFileOps::examine(const fs::path& file) {
    const auto found = names_.find(key(file));
    if (found == names_.end()) return {};
    const Inode& inode = inodes_.at(found->second);
    if (windows() && inode.deletePending) {
        failWith("Datei kann nicht geprüft werden", file, EACCES, kAccessDenied);
    }
    if (windows() && inode.held && (inode.heldShare & shareDelete) == 0) {
        failWith("Datei kann nicht ersetzt werden", file, EBUSY, kSharingViolation);
    }
    // With two names on one inode the save has to write in place, or the other name would keep the
    // old content.
    return {true, linksOf(found->second) > 1};
}

bool ModelFileOps::exists(const fs::path& file) {
    const auto found = names_.find(key(file));
    if (found == names_.end()) return false;
    if (windows() && inodes_.at(found->second).deletePending) {
        failWith("Datei kann nicht geprüft werden", file, EACCES, kAccessDenied);
    }
    return true;
}

// Rights and attributes are not modelled, so `like` is ignored and the result is never false.
bool ModelFileOps::create(const fs::path& name, std::string_view bytes, const fs::path*, bool) {
    if (names_.count(key(name)) != 0) {
        failWith("Datei kann nicht angelegt werden", name, EEXIST, kFileExists);
    }
    const int number = nextInode_++;
    if (step()) {
        inodes_[number] = Inode{};
        change([number, name = key(name)](Names& names) { names[name] = number; });
        stepDone();
    }
    if (step()) {
        inodes_.at(number).bytes.assign(bytes);
        stepDone();
    }
    // This makes the content durable, not the name; that takes flushFolder().
    if (step()) {
        inodes_.at(number).durable.assign(bytes);
        stepDone();
    }
    return true;
}

std::string ModelFileOps::read(const fs::path& file) {
    const Inode& inode = inodes_.at(inodeOf(file, "Datei kann nicht gelesen werden"));
    if (windows() && inode.held && (inode.heldShare & shareRead) == 0) {
        failWith("Datei kann nicht gelesen werden", file, EBUSY, kSharingViolation);
    }
    return inode.bytes;
}

void ModelFileOps::writeInPlace(const fs::path& file, std::string_view bytes) {
    Inode& inode = inodes_.at(inodeOf(file, "Datei kann nicht geöffnet werden"));
    if (windows() && inode.held && (inode.heldShare & shareWrite) == 0) {
        failWith("Datei kann nicht geöffnet werden", file, EBUSY, kSharingViolation);
    }
    if (step()) {
        // Torn: the first half new, the rest still old.
        const std::size_t half = bytes.size() / 2;
        // "wxyz" over "abcdef" gives "wxcdef" here: half is 2, and the old bytes from position 2
        // on stay.
        std::string torn(bytes.substr(0, half));
        if (inode.bytes.size() > half) torn += inode.bytes.substr(half);
        inode.bytes = torn;
        stepDone();
    }
    if (step()) {
        inode.bytes.assign(bytes);
        stepDone();
    }
    if (step()) {
        inode.durable = inode.bytes;
        stepDone();
    }
}

void ModelFileOps::rename(const fs::path& from, const fs::path& to) {
    const int number = inodeOf(from, "Datei kann nicht umbenannt werden");
    const Inode& inode = inodes_.at(number);
    if (windows() &&
        ((inode.held && (inode.heldShare & shareDelete) == 0) || inode.deletePending)) {
        failWith("Datei kann nicht umbenannt werden", from, EBUSY, kSharingViolation);
    }
    const auto target = names_.find(key(to));
    // A target held open is refused whatever its sharing, while the source may be held with delete
    // sharing.
    if (windows() && target != names_.end() &&
        (inodes_.at(target->second).held || inodes_.at(target->second).deletePending)) {
        failWith("Datei kann nicht umbenannt werden", to, EBUSY, kAccessDenied);
    }
    if (step()) {
        // Both names change in one step, so no cut falls between them.
        change([number, from = key(from), to = key(to)](Names& names) {
            names.erase(from);
            names[to] = number;
        });
        stepDone();
    }
}

void ModelFileOps::keepUnder(const fs::path& file, const fs::path& name) {
    // Without hard links, a cut after this step leaves `file` missing, and recovery has to cope
    // with that.
    if (rules_ != Rules::posix) {
        rename(file, name);
        return;
    }
    const int number = inodeOf(file, "Datei kann nicht gesichert werden");
    if (names_.count(key(name)) != 0) {
        failWith("Datei kann nicht gesichert werden", name, EEXIST, kFileExists);
    }
    if (step()) {
        change([number, name = key(name)](Names& names) { names[name] = number; });
        stepDone();
    }
}

bool ModelFileOps::sameFile(const fs::path& one, const fs::path& other) {
    const auto first = names_.find(key(one));
    const auto second = names_.find(key(other));
    // A missing name is not the same file as anything, not even itself.
    return first != names_.end() && second != names_.end() && first->second == second->second;
}

void ModelFileOps::remove(const fs::path& file) {
    const auto found = names_.find(key(file));
    if (found == names_.end()) return;
    Inode& inode = inodes_.at(found->second);
    if (windows() && inode.deletePending) {
        failWith("Datei kann nicht gelöscht werden", file, EACCES, kAccessDenied);
    }
    if (windows() && inode.held) {
        if ((inode.heldShare & shareDelete) == 0) {
            failWith("Datei kann nicht gelöscht werden", file, EBUSY, kSharingViolation);
        }
        // The call succeeds, yet the name stays taken: create() on it fails and exists() throws
        // until closeOtherPrograms(). No folder change is recorded, so after a power cut the file
        // is simply there again.
        if (step()) {
            inode.deletePending = true;  // the name stays until the handle closes
            stepDone();
        }
        return;
    }
    if (step()) {
        change([name = key(file)](Names& names) { names.erase(name); });
        stepDone();
    }
}

std::vector<fs::path> ModelFileOps::list(const fs::path&) {
    std::vector<fs::path> all;
    for (const auto& entry : names_) all.emplace_back(entry.first);
    return all;
}

void ModelFileOps::flushFolder(const fs::path&) {
    if (step()) {
        // Only names become durable, not contents. The list is emptied because its changes are now
        // part of durableNames_ and must not be replayed over later ones.
        durableNames_ = names_;
        unflushed_.clear();
        stepDone();
    }
}

}  // namespace zelvaro::files
