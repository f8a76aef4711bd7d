/*
 * Plays scripted sequences of events into a SoundControl and compares the request it answers with
 * after each one, without a window or an audio device. The cases stand in one table; apply() turns
 * an event into the matching call, and the single test walks through the steps of a case on a
 * control of its own. A request counts as under way until ok, failed or saved answers it, so the
 * order of the steps is the very thing being tested.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "SoundControl.h"

namespace zelvaro {
namespace {

using Request = SoundControl::Request;
using State = SoundControl::State;

// What happens to the control: a click, the watch, or the end of what it asked for.
enum class Event { play, stop, save, changed, interrupted, ok, failed, saved };

// Translates a table entry into the member call; ok and failed share answered() and differ in its
// argument. The return after the switch is there for a value outside the enum.
Request apply(SoundControl& control, Event event) {
    switch (event) {
    case Event::play: return control.play();
    case Event::stop: return control.stop();
    case Event::save: return control.save();
    case Event::changed: return control.changed();
    case Event::interrupted: return control.interrupted();
    case Event::ok: return control.answered(true);
    case Event::failed: return control.answered(false);
    case Event::saved: return control.saved();
    }
    return Request::none;
}

struct Step {
    Event event;
    // An expected none is a check too: the control must stay silent at that step, for instance
    // while an earlier request is under way.
    Request expected;  // what the control asks for in answer
};

struct Case {
    const char* rule;
    // An initializer_list only points at its elements. They live as long as kCases because the
    // table is initialised in place; a Case that outlived the list it was built from would dangle.
    std::initializer_list<Step> steps;
    State finalState;
    // In the table this is true exactly where finalState is playing: with nothing left to answer,
    // wish and stream agree.
    bool wantsSound;
};

const auto play = Event::play;
const auto stop = Event::stop;
const auto save = Event::save;
const auto changed = Event::changed;
const auto interrupted = Event::interrupted;
const auto ok = Event::ok;
const auto failed = Event::failed;
const auto saved = Event::saved;
const auto none = Request::none;

// Last action wins, traced: PLAY asks for start; STOP and PLAY during it get none; the ok then
// asks for start again, and the second ok ends in playing. In the opposite case, PLAY and STOP
// during a stop, the ok asks for nothing. A failed restart asks for nothing either; it takes the
// next interruption to try again.
const Case kCases[] = {
    {"PLAY starts, STOP stops",
     {{play, Request::start}, {ok, none}, {stop, Request::stop}, {ok, none}},
     State::stopped, false},
    {"one request at a time: STOP during the start comes after it",
     {{play, Request::start}, {stop, none}, {ok, Request::stop}, {ok, none}},
     State::stopped, false},
    {"last action wins: PLAY, STOP, PLAY while the start is under way plays",
     {{play, Request::start}, {stop, none}, {play, none}, {ok, Request::start}, {ok, none}},
     State::playing, true},
    {"last action wins: STOP, PLAY, STOP while the stop is under way stays stopped",
     {{play, Request::start}, {ok, none}, {stop, Request::stop}, {play, none}, {stop, none},
      {ok, none}},
     State::stopped, false},
    {"PLAY while playing checks the stream (one that died is replaced)",
     {{play, Request::start}, {ok, none}, {play, Request::start}, {ok, none}},
     State::playing, true},
    {"STOP while stopped asks the device nothing",
     {{stop, none}}, State::stopped, false},
    {"a save while stopped writes at once",
     {{save, Request::save}, {saved, none}}, State::stopped, false},
    {"a save records with the stream stopped",
     {{play, Request::start}, {ok, none}, {save, Request::stop}, {ok, Request::save},
      {saved, none}},
     State::stopped, false},
    {"a save waits for the start under way, then stops it",
     {{play, Request::start}, {save, none}, {ok, Request::stop}, {ok, Request::save},
      {saved, none}},
     State::stopped, false},
    {"a stop that fails (a device that hangs) does not hold the save",
     {{play, Request::start}, {ok, none}, {save, Request::stop}, {failed, Request::save},
      {saved, none}},
     State::stopped, false},
    {"PLAY during a save comes after it",
     {{play, Request::start}, {ok, none}, {save, Request::stop}, {play, none},
      {ok, Request::save}, {play, none}, {saved, Request::start}, {ok, none}},
     State::playing, true},
    {"STOP after PLAY during a save keeps it stopped",
     {{save, Request::save}, {play, none}, {stop, none}, {saved, none}},
     State::stopped, false},
    {"a second save during a save is none",
     {{save, Request::save}, {save, none}, {saved, none}},
     State::stopped, false},
    {"a slider starts nothing after STOP",
     {{changed, none}, {play, Request::start}, {ok, none}, {stop, Request::stop}, {ok, none},
      {changed, none}},
     State::stopped, false},
    {"a slider asks nothing of a playing stream",
     {{play, Request::start}, {ok, none}, {changed, none}},
     State::playing, true},
    {"a failed start is not tried again by itself; a slider tries it",
     {{play, Request::start}, {failed, none}, {changed, Request::start}, {ok, none}},
     State::playing, true},
    {"an interrupted stream is replaced by a new one",
     {{play, Request::start}, {ok, none}, {interrupted, Request::restart}, {failed, none},
      {interrupted, Request::restart}, {ok, none}},
     State::playing, true},
    {"an interruption after STOP asks for nothing",
     {{play, Request::start}, {ok, none}, {stop, Request::stop}, {interrupted, none},
      {ok, none}},
     State::stopped, false},
};

TEST(SoundControl, DecidesTheNextDeviceRequestByItsRules) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rule);
        SoundControl control;
        int index = 0;
        for (const Step& step : c.steps) {
            EXPECT_EQ(apply(control, step.event), step.expected) << "step " << index;
            ++index;
        }
        EXPECT_EQ(control.state(), c.finalState);
        EXPECT_EQ(control.wantsSound(), c.wantsSound);
        // A script has to contain the answers to its own requests, or this check fails even when
        // every step matched.
        EXPECT_FALSE(control.busy()) << "a request or a save is left unanswered";
    }
}

}  // namespace
}  // namespace zelvaro
