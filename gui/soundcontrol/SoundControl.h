#pragma once

namespace zelvaro {

// What the user wants of the sound, and what the output stream is doing. The window turns
// clicks into intents here; this decides which device request comes next, one at a time,
// so that the window never waits on the device. Its rules:
// - the last of PLAY and STOP wins, also when it came while a request was under way;
// - a save records with the stream stopped, and counts as a STOP;
// - a PLAY during a save comes after it;
// - a stream that failed to start is tried again only when asked (PLAY, a slider, the
//   window's watch).
class SoundControl {
public:
    enum class State { stopped, starting, playing, stopping, saving };
    // What the caller is to do now: nothing, start a stream (or a new one in place of one
    // that stopped answering), stop it, or write the files (on its own thread; then saved()).
    enum class Request { none, start, restart, stop, save };

    // PLAY: a start, also while it plays (a stream that died is replaced).
    Request play();
    Request stop();
    // A save; none while one is waiting or under way.
    Request save();
    // A setting changed: a stream that is wanted but not running is started.
    Request changed();
    // The wanted stream stopped asking for blocks: a new one.
    Request interrupted();
    // The device request under way has ended, successfully or not.
    Request answered(bool ok);
    // The save's files are written (or failed).
    Request saved();

    State state() const { return state_; }
    bool wantsSound() const { return wantsSound_; }
    // A save waits for the stream to stop, or runs.
    bool savePending() const { return saveWaiting_ || state_ == State::saving; }
    // A device request is under way, or a save waits or runs.
    bool busy() const { return underWay_ != Request::none || saveWaiting_ || state_ == State::saving; }

private:
    Request next();
    Request send(Request request, State state);

    State state_ = State::stopped;
    Request underWay_ = Request::none;
    bool wantsSound_ = false;
    bool startDue_ = false;    // a start was asked for since the last one was sent
    bool restartDue_ = false;  // that start replaces a stream that stopped answering
    bool saveWaiting_ = false;
};

}  // namespace zelvaro
