// The pair protocol against a file system in memory that can cut a save off anywhere:
// before and after every operation of the save, and of the start's repair that follows,
// with the process killed or the power cut, under POSIX rules, on a file system without
// hard links (FAT) and under Windows rules with another program's handle.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "ModelFileOps.h"
#include "PairJournal.h"

namespace zelvaro::files {
namespace {

using Rules = ModelFileOps::Rules;

const fs::path kData = "TinnitusDaten.csv";
const fs::path kAudio = "MeinTinnitus.wav";
const std::string kOldData = "Vorname;Alt\n";
const std::string kOldAudio = "RIFF Alt";
const std::string kNewData = "Vorname;Neu\n";
const std::string kNewAudio = "RIFF Neu, etwas länger als die alte";
constexpr unsigned kNobody = ~0u;

enum class Layout { pair, empty, hardLinkedData };

struct Setting {
    const char* name;
    Rules rules;
    Layout layout;
    unsigned dataHeldSharing = kNobody;  // another program's handle on the data file
};

const Setting kSettings[] = {
    {"POSIX, a pair", Rules::posix, Layout::pair},
    {"POSIX, an empty folder", Rules::posix, Layout::empty},
    {"POSIX, a hard-linked data file", Rules::posix, Layout::hardLinkedData},
    {"FAT, a pair", Rules::fat, Layout::pair},
    {"FAT, an empty folder", Rules::fat, Layout::empty},
    {"Windows, a pair", Rules::windows, Layout::pair},
    {"Windows, an empty folder", Rules::windows, Layout::empty},
    {"Windows, a hard-linked data file", Rules::windows, Layout::hardLinkedData},
    {"Windows, the data file held sharing reading and deleting", Rules::windows, Layout::pair,
     ModelFileOps::shareRead | ModelFileOps::shareDelete},
    {"Windows, the data file held sharing reading", Rules::windows, Layout::pair,
     ModelFileOps::shareRead},
    {"Windows, the data file held sharing nothing", Rules::windows, Layout::pair, 0},
    {"Windows, a hard-linked data file held sharing reading and deleting", Rules::windows,
     Layout::hardLinkedData, ModelFileOps::shareRead | ModelFileOps::shareDelete},
};

ModelFileOps laidOut(const Setting& setting) {
    ModelFileOps disk(setting.rules);
    if (setting.layout != Layout::empty) {
        disk.lay(kData.string(), kOldData);
        disk.lay(kAudio.string(), kOldAudio);
    }
    if (setting.layout == Layout::hardLinkedData) disk.hardLink(kData.string(), "verknuepft.csv");
    if (setting.dataHeldSharing != kNobody) disk.holdOpen(kData.string(), setting.dataHeldSharing);
    return disk;
}

// The save as the program runs it; whether it reported success.
bool save(ModelFileOps& disk) {
    try {
        repair(disk, {kData, kAudio});
        replaceTogether(disk, {{kData, kNewData}, {kAudio, kNewAudio}});
        return true;
    } catch (const ModelFileOps::Cut&) {
    } catch (const std::exception&) {
    }
    return false;
}

void start(ModelFileOps& disk) {
    try {
        repair(disk, {kData, kAudio});
    } catch (const ModelFileOps::Cut&) {
    }
}

// Whose pair the folder holds: "Alt", "Neu", "" for none, or what is mixed.
std::string pairIn(const ModelFileOps& disk) {
    const auto data = disk.bytesOf(kData.string());
    const auto audio = disk.bytesOf(kAudio.string());
    if (!data && !audio) return "";
    if (data == kOldData && audio == kOldAudio) return "Alt";
    if (data == kNewData && audio == kNewAudio) return "Neu";
    return "gemischt: " + data.value_or("(keine)") + " / " + audio.value_or("(keine)");
}

// What a kill leaves, then what power cuts leave, each with as many of the unflushed folder
// changes as may have reached the disk in their order (none up to all).
template <typename Then>
void eachCrash(const ModelFileOps& cutOff, bool everyPowerCut, const Then& then) {
    ModelFileOps killed = cutOff;
    killed.afterKill();
    then(killed, std::string("killed"));
    const std::size_t changes = cutOff.unflushedFolderChanges();
    for (std::size_t kept = 0; kept <= changes; ++kept) {
        if (!everyPowerCut && kept != 0 && kept != changes) continue;
        ModelFileOps powerless = cutOff;
        powerless.afterPowerCut(kept);
        then(powerless, "power cut, " + std::to_string(kept) + " of " + std::to_string(changes) +
                            " folder changes kept");
    }
}

struct Tally {
    long cuts = 0;
    long starts = 0;
    long mixed = 0;
    long lost = 0;       // a save that reported success, undone
    long leftovers = 0;  // names of ours after the start
    int shown = 0;

    void fault(const std::string& what) {
        if (++shown <= 5) ADD_FAILURE() << what;
    }
};

std::set<std::string> namesOfThePair(const Setting& setting, const std::string& pair) {
    std::set<std::string> names;
    if (pair.empty()) return names;
    names = {kData.string(), kAudio.string()};
    if (setting.layout == Layout::hardLinkedData) names.insert("verknuepft.csv");
    return names;
}

// After the start (and once the other program has closed the file): one patient's pair,
// the new one where the save said so, nothing of ours beside it.
void check(const Setting& setting, ModelFileOps& disk, bool saved, const std::string& story,
           Tally& tally) {
    ++tally.starts;
    disk.closeOtherPrograms();
    const std::string pair = pairIn(disk);
    const std::string before = setting.layout == Layout::empty ? "" : "Alt";
    if (pair != "Neu" && pair != before) {
        ++tally.mixed;
        tally.fault(story + ": " + pair);
    } else if (saved && pair != "Neu") {
        ++tally.lost;
        tally.fault(story + ": the save said success, the start brought back the old pair");
    }
    const std::vector<std::string> names = disk.names();
    if (std::set<std::string>(names.begin(), names.end()) != namesOfThePair(setting, pair)) {
        ++tally.leftovers;
        std::string all;
        for (const std::string& name : names) all += " " + name;
        tally.fault(story + ": names left:" + all);
    }
    if (setting.layout == Layout::hardLinkedData && pair != "" &&
        disk.bytesOf("verknuepft.csv") != disk.bytesOf(kData.string())) {
        tally.fault(story + ": the data file's second name lost its content");
    }
}

TEST(PairProtocolModel, EveryCutOfASaveAndOfTheStartLeavesOnePatientsPair) {
    ::testing::internal::CaptureStderr();  // what each start says of a cut-off save
    Tally total;
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.name);
        Tally tally;
        ModelFileOps uncut = laidOut(setting);
        const bool savesUncut = save(uncut);
        const bool held = setting.dataHeldSharing != kNobody;
        const bool mayReplace = !held || (setting.dataHeldSharing & ModelFileOps::shareDelete) != 0;
        const bool mayWriteInPlace = !held || setting.layout != Layout::hardLinkedData;
        EXPECT_EQ(savesUncut, mayReplace && mayWriteInPlace);
        const int steps = uncut.steps();
        for (int step = 1; step <= steps; ++step) {
            for (const bool after : {false, true}) {
                ModelFileOps disk = laidOut(setting);
                disk.cutAt(step, after);
                const bool saved = save(disk);
                ++tally.cuts;
                const std::string cut = std::string(after ? "after" : "before") + " step " +
                                        std::to_string(step) + " of the save";
                eachCrash(disk, true, [&](const ModelFileOps& crashed, const std::string& how) {
                    // The start, cut off at each of its own steps in turn, then started again.
                    ModelFileOps probe = crashed;
                    start(probe);
                    const int startSteps = probe.steps();
                    check(setting, probe, saved, cut + ", " + how + ", then started", tally);
                    for (int startStep = 1; startStep <= startSteps; ++startStep) {
                        for (const bool startAfter : {false, true}) {
                            ModelFileOps again = crashed;
                            again.cutAt(startStep, startAfter);
                            start(again);
                            eachCrash(again, false,
                                      [&](const ModelFileOps& twice, const std::string& howThen) {
                                          ModelFileOps last = twice;
                                          start(last);
                                          check(setting, last, saved,
                                                cut + ", " + how + "; the start cut " +
                                                    (startAfter ? "after" : "before") +
                                                    " its step " + std::to_string(startStep) +
                                                    ", " + howThen + ", started again",
                                                tally);
                                      });
                        }
                    }
                });
            }
        }
        std::cout << setting.name << ": " << steps << " steps, " << tally.cuts << " cuts, "
                  << tally.starts << " starts checked\n";
        if (savesUncut) {
            EXPECT_GT(tally.cuts, 10);
        }
        total.cuts += tally.cuts;
        total.starts += tally.starts;
        total.mixed += tally.mixed;
        total.lost += tally.lost;
        total.leftovers += tally.leftovers;
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("hat wieder den Inhalt von davor"), std::string::npos);
    std::cout << "in all " << total.cuts << " cut-off saves, " << total.starts
              << " starts after them: " << total.mixed << " mixed pairs, " << total.lost
              << " saves lost after their success, " << total.leftovers
              << " folders with leftovers\n";
    EXPECT_EQ(total.mixed, 0);
    EXPECT_EQ(total.lost, 0);
    EXPECT_EQ(total.leftovers, 0);
}

// The Windows cases that hurt before: a viewer or indexer holding the data file open with
// read and delete sharing. The save succeeds, its clean-up cannot remove the old file's
// name while the handle stays, and the next start, the handle still open, keeps the new
// pair and says nothing of a cut-off save.
TEST(PairProtocolModel, AFileHeldWithDeleteSharingKeepsTheNewPairAtTheNextStart) {
    ModelFileOps disk(Rules::windows);
    disk.lay(kData.string(), kOldData);
    disk.lay(kAudio.string(), kOldAudio);
    disk.holdOpen(kData.string(), ModelFileOps::shareRead | ModelFileOps::shareDelete);
    ASSERT_TRUE(save(disk));
    EXPECT_EQ(disk.names().size(), 3u) << "the old file's name stays while it is held";
    ::testing::internal::CaptureStderr();
    start(disk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pairIn(disk), "Neu");
    disk.closeOtherPrograms();
    EXPECT_EQ(disk.names(), (std::vector<std::string>{kAudio.string(), kData.string()}));
}

}  // namespace
}  // namespace zelvaro::files
