#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MainWindow.h"
#include "TempDir.h"

namespace zelvaro::testing {

// Events processed until `done` holds or `limit` has passed, as the window runs while its
// user waits; returns how long that took.
template <class Done>
std::chrono::steady_clock::duration processEventsUntil(Done done,
                                                       std::chrono::steady_clock::duration limit) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    // Each round ends with the next event; the timer is there for what another thread
    // changes without one (the engine's frame position, a captured sound).
    QTimer fallback;
    fallback.start(10);
    while (!done() && Clock::now() - begin < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return Clock::now() - begin;
}

// Events processed for `length`.
inline void runFor(std::chrono::steady_clock::duration length) {
    processEventsUntil([] { return false; }, length);
}

// Makes `window` the active window at once, on any platform and without a window manager.
// Qt 6.5 deprecated this call for asking the platform instead, which waits for it.
inline void activateAtOnce(QWidget* window) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
}

struct NothingBefore {};

// A fresh record, engine and window per test, shown and settled, working in an empty
// directory, with standard output captured as trace lines and standard error kept.
// `Before` is made first, before the engine opens its device.
template <class Before = NothingBefore>
class WindowTestWith : public ::testing::Test {
protected:
    WindowTestWith() {
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        previousCout_ = std::cout.rdbuf(out_.rdbuf());
        previousCerr_ = std::cerr.rdbuf(err_.rdbuf());
        window.show();
        settle();
    }

    ~WindowTestWith() override {
        window.close();
        std::cout.rdbuf(previousCout_);
        std::cerr.rdbuf(previousCerr_);
        std::cerr << err_.str();
        std::filesystem::current_path(previousDir_);
    }

    // Runs everything the event loop has pending, including handlers that were deferred
    // by handlers, and waits for the device's answers to what the clicks asked of the sound.
    void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        processEventsUntil([this] { return window.soundSettled(); }, std::chrono::seconds(30));
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    // Trace lines written since the last call.
    std::vector<std::string> takeTrace() {
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        out_.str("");
        return lines;
    }

    // What the program wrote to standard error through std::cerr so far.
    std::string errors() const { return err_.str(); }

    // Focus moves between widgets only inside the active window.
    bool activate() {
        activateAtOnce(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    // A click as a person makes it: in the active window, so the focus moves to the button.
    // Returns as soon as the window has handled it, whatever the device is doing.
    void press(QWidget* button) {
        activate();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A click, and the device's answer to what it asked of the sound: a person clicks and
    // listens.
    void click(QWidget* button) {
        press(button);
        settle();
    }

    // The panel's messages, one per line.
    QStringList panelLines() const {
        QString text = window.untenFeedbackText->toPlainText();
        if (text.endsWith('\n')) text.chop(1);
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    Before before;
    TempDir dir;
    Tinnitus tinnitus;
    Sound sound{tinnitus};
    MainWindow window{tinnitus, sound};

private:
    std::filesystem::path previousDir_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::streambuf* previousCout_;
    std::streambuf* previousCerr_;
};

using WindowTest = WindowTestWith<>;

}  // namespace zelvaro::testing
