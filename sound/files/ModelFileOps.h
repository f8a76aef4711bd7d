#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FileOps.h"

namespace zelvaro::files {

// A file system in memory, one folder, for tests of the pair protocol: it can cut a save
// off before or after any operation and then show what a killed process or a power cut
// leaves. Each change is counted as a step: creating a name, writing a file's bytes
// (written in place: first half, then the rest), flushing a file, a rename, a removal, a
// folder flush. A power cut keeps a file's bytes as at its last flush and the folder's
// names as at its last flush, plus, where asked, the first of the changes since then in
// their order (as a journaling file system may have written them).
// With Windows rules another program's handle has a share mode: a file held without
// delete sharing cannot be renamed or removed, one held at all cannot be replaced, and a
// removed file held with delete sharing keeps its name until the handle closes.
// Copyable, so that one cut-off state can be started from several times.
class ModelFileOps final : public FileOps {
public:
    // posix: with hard links; fat: POSIX without hard links; windows: share modes.
    enum class Rules { posix, fat, windows };
    // What another program's handle shares.
    enum Share : unsigned { shareRead = 1, shareWrite = 2, shareDelete = 4 };
    // Thrown once, at the step where the save is cut off; afterwards every change is
    // ignored, as the process is gone.
    struct Cut {};

    explicit ModelFileOps(Rules rules = Rules::posix) : rules_(rules) {}

    // Laid out before the test, on disk.
    void lay(const std::string& name, const std::string& bytes);
    void hardLink(const std::string& existing, const std::string& name);
    // Another program opens the file, sharing `share`; it keeps the handle until
    // closeOtherPrograms (or a power cut).
    void holdOpen(const std::string& name, unsigned share);
    void closeOtherPrograms();

    std::optional<std::string> bytesOf(const std::string& name) const;
    std::vector<std::string> names() const;

    // Cuts at step `step` (from 1), before it or after it; 0: never.
    void cutAt(int step, bool after);
    bool wasCut() const { return cut_; }
    int steps() const { return steps_; }
    std::size_t unflushedFolderChanges() const { return unflushed_.size(); }

    // What the next start finds: after a kill everything as it was; after a power cut only
    // what was on disk, plus the first `keptChanges` unflushed folder changes. Either way
    // counting starts anew and nothing is cut.
    void afterKill();
    void afterPowerCut(std::size_t keptChanges);

    FileFacts examine(const fs::path& file) override;
    bool exists(const fs::path& file) override;
    bool create(const fs::path& name, std::string_view bytes, const fs::path* like,
                bool ownerOnly) override;
    std::string read(const fs::path& file) override;
    void writeInPlace(const fs::path& file, std::string_view bytes) override;
    void rename(const fs::path& from, const fs::path& to) override;
    void keepUnder(const fs::path& file, const fs::path& name) override;
    bool sameFile(const fs::path& one, const fs::path& other) override;
    void remove(const fs::path& file) override;
    std::vector<fs::path> list(const fs::path& folder) override;
    bool heldByARunningSave(const fs::path&) override { return false; }
    void flushFolder(const fs::path& folder) override;

private:
    struct Inode {
        std::string bytes;
        std::string durable;     // as at the last flush
        unsigned heldShare = 0;  // another program's handle: what it shares
        bool held = false;
        bool deletePending = false;
    };
    using Names = std::map<std::string, int>;

    // Returns false where the change is to be ignored (the process is gone).
    bool step();
    void stepDone();
    void change(std::function<void(Names&)> folderChange);
    int inodeOf(const fs::path& file, const char* what) const;
    [[noreturn]] void failWith(const char* what, const fs::path& file, int posix,
                               int windows) const;
    bool windows() const { return rules_ == Rules::windows; }
    std::size_t linksOf(int inode) const;

    Rules rules_;
    std::map<int, Inode> inodes_;
    Names names_;
    Names durableNames_;
    std::vector<std::function<void(Names&)>> unflushed_;
    int nextInode_ = 1;
    int steps_ = 0;
    int cutStep_ = 0;
    bool cutAfter_ = false;
    bool cut_ = false;
};

}  // namespace zelvaro::files
