#pragma once

#include <functional>
#include <string>

#include "Sound.h"
#include "Tinnitus.h"

namespace zelvaro {

// What the window hands over for a save: the entries' texts, the comment with its line end.
struct SaveRequest {
    std::string vorname;
    std::string nachname;
    std::string kommentar;
};

struct SaveOutcome {
    bool saved = false;
    std::string cause;  // why not, naming the file: for the panel and standard error
    std::string note;   // after success, what the user should know (the file's encoding)
};

// The one save operation: copies names and comment into the record, then writes the data
// file and the three-second recording as one pair (after a failure the old pair, after
// success the new one, never a mix), under the pair's lock. `whileWaiting` runs about every
// 20 ms while another window's save holds the lock, so the window answers meanwhile.
// Nothing is rendered for a save that cannot be made (a file held by another program).
// The stream must be stopped. Throws nothing.
SaveOutcome savePatient(Tinnitus& tinnitus, Sound& sound, const SaveRequest& request,
                        const std::function<void()>& whileWaiting);

// At the start, before the window shows: a save of the working folder's pair cut off last
// time (the program killed, the power gone) is rolled back, so that no one ever sees two
// patients' files mixed. Says on standard error what it did or could not do; throws nothing.
void repairInterruptedSave();

}  // namespace zelvaro
