#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "FileOps.h"

// Replacing a set of files (the patient's pair, or one file) so that they change together:
// after any failure, kill or power cut, and the repair that follows, either every file has
// its old content or every file its new one.
//
// The protocol, and what a cut at each step leaves:
//  1. Each new content goes to a temporary file beside its target (".tmp"), flushed; a
//     target that must keep its identity (hard links, a folder that forbids the rename,
//     an owner or access list a new file cannot have) gets a complete copy of its old
//     content instead (".copy"), flushed. Cut here: only names of ours without a journal,
//     which the repair removes; the targets are untouched.
//  2. The journal "<first>.zelvaro-journal" is written and flushed: for each target how
//     it is replaced and how its old content comes back (its second name ".old", its
//     copy, or that there was none); a checksum closes it. Then the folders are flushed,
//     so the journal and the files it names are on disk before any target changes. Cut
//     here: a journal whose checksum fails (the targets were not touched: it is dropped)
//     or a whole one (the repair rolls back, which changes nothing yet).
//  3. Each target is replaced: the old file gets its ".old" name (a second name where the
//     file system has hard links, so the target never goes missing; else it is renamed)
//     and the new one is renamed into place, or the new content is written in place. Then the
//     folders are flushed. Cut here: a whole journal, so the repair rolls every target back.
//  4. Commit: the journal is removed and its folder flushed. This is the one step at which
//     the new set counts; success is reported only after it.
//  5. Clean-up: the ".old" names and copies are removed. Cut here, or a removal that
//     fails (Windows keeps a removed file's name while another program has it open): only
//     leftovers without a journal, which the next repair removes quietly.
// The repair rolls back rather than forward: the user was never told that the save
// succeeded, so the set from before is what the last success message promised; and
// Windows may refuse a replacement that a roll forward would have had to finish.
// Callers hold the save lock of the folders (SaveLock), so no other save runs meanwhile.
namespace zelvaro::files {

struct Replacement {
    std::filesystem::path target;  // links already followed
    std::string_view bytes;
};

// The journal of a save whose first file is `first`.
std::filesystem::path journalBeside(const std::filesystem::path& first);

// Replaces the targets together as above. Throws std::runtime_error (mostly FileError)
// naming the file and the cause; the old files are then back, or, where even that failed,
// the journal stays for the next repair, which finishes the way back.
void replaceTogether(FileOps& ops, const std::vector<Replacement>& files);

// The repair before a save and at the start, for the files of a save (each file's own
// journal and the folders' leftovers): an uncommitted save is rolled back, and standard
// error says so; leftovers of committed saves are removed without a word. Where a file
// cannot be put back now (another program holds it, its copy cannot be read), standard
// error says why, and the journal stays for the next try. Throws nothing.
void repair(FileOps& ops, const std::vector<std::filesystem::path>& files);

}  // namespace zelvaro::files
