#include "SoundControl.h"

namespace zelvaro {

using Request = SoundControl::Request;
using State = SoundControl::State;

Request SoundControl::play() {
    wantsSound_ = true;
    startDue_ = true;
    return next();
}

Request SoundControl::stop() {
    wantsSound_ = false;
    startDue_ = restartDue_ = false;
    return next();
}

Request SoundControl::save() {
    if (saveWaiting_ || state_ == State::saving) {
        return Request::none;
    }
    wantsSound_ = false;
    startDue_ = restartDue_ = false;
    saveWaiting_ = true;
    return next();
}

Request SoundControl::changed() {
    if (wantsSound_ && state_ != State::playing) {
        startDue_ = true;
    }
    return next();
}

Request SoundControl::interrupted() {
    if (!wantsSound_) {
        return Request::none;
    }
    if (state_ == State::playing) {
        state_ = State::stopped;  // it plays nothing, whatever the device says
    }
    startDue_ = restartDue_ = true;
    return next();
}

Request SoundControl::answered(bool ok) {
    const Request ended = underWay_;
    underWay_ = Request::none;
    if (ended == Request::start || ended == Request::restart) {
        state_ = ok ? State::playing : State::stopped;
    } else if (ended == Request::stop) {
        // A stop that failed has cut the engine off from the stream, so it renders no more;
        // the next start opens a new stream either way.
        state_ = State::stopped;
    }
    return next();
}

Request SoundControl::saved() {
    if (state_ == State::saving) {
        state_ = State::stopped;
    }
    return next();
}

Request SoundControl::next() {
    if (underWay_ != Request::none || state_ == State::saving) {
        return Request::none;  // its answer comes first
    }
    if (saveWaiting_) {
        if (state_ != State::stopped) {
            return send(Request::stop, State::stopping);
        }
        saveWaiting_ = false;
        state_ = State::saving;
        return Request::save;
    }
    if (!wantsSound_ && state_ == State::playing) {
        return send(Request::stop, State::stopping);
    }
    if (wantsSound_ && startDue_) {
        // Also when it plays: a start keeps a running stream and replaces one that died.
        const bool restart = restartDue_;
        startDue_ = restartDue_ = false;
        return send(restart ? Request::restart : Request::start, State::starting);
    }
    return Request::none;
}

Request SoundControl::send(Request request, State state) {
    underWay_ = request;
    state_ = state;
    return request;
}

}  // namespace zelvaro
