#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) break many headers included after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelvaro::testing {

// A client of the X server in DISPLAY (or of the display named) that finds, inspects and
// closes top-level windows.
class X11 {
public:
    // Windows may vanish while being looked at; Xlib's default handler would end the
    // process on such an error.
    explicit X11(const char* displayName = nullptr) : display_(XOpenDisplay(displayName)) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~X11() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool connected() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // A viewable top-level window with this title, waited for up to `timeout`.
    Window waitForWindow(const char* title, std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + timeout;
        do {
            if (Window w = find(DefaultRootWindow(display_), title)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (Clock::now() < end);
        return 0;
    }

    // From now on, the mapping of every top-level window is heard of (waitForMapped).
    void watchMappings() {
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, True);  // nothing from before
    }

    // The top-level window with this title that is mapped next, waited for up to `timeout`
    // without looking in between: the moment the server maps it, and no competition for
    // the processors while the program starts. Needs watchMappings() before the start.
    Window waitForMapped(const char* title, std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (XPending(display_) == 0) {
                pollfd connection{ConnectionNumber(display_), POLLIN, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
                poll(&connection, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify) continue;
            char* name = nullptr;
            if (XFetchName(display_, event.xmap.window, &name) && name != nullptr) {
                const bool found = std::strcmp(name, title) == 0;
                XFree(name);
                if (found) return event.xmap.window;
            }
        }
        return 0;
    }

    // Waits up to `timeout` until the window shows more than a blank: it has been painted,
    // so its widgets and their keyboard focus are set up and keys sent now are not lost.
    bool waitForPainted(Window window, std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + timeout;
        do {
            if (distinctColours(window) > 10) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < end);
        return false;
    }

    // Distinct colours in the window's current image.
    std::size_t distinctColours(Window window) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window, &attributes);
        XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < attributes.height; y += 2)
            for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return colours.size();
    }

    // What a window manager sends when the user clicks the close button.
    void requestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    struct Place {
        int x, y, width, height;
    };

    // Where the window lies on its screen, in the screen's pixels.
    Place placeOf(Window window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, window, &attributes)) return {};
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // The size of the display's default screen.
    Place screen() {
        const int number = DefaultScreen(display_);
        return {0, 0, DisplayWidth(display_, number), DisplayHeight(display_, number)};
    }

    // The window's class (WM_CLASS's second string), by which docks match it to its
    // launcher.
    std::string windowClass(Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display_, window, &hint)) return {};
        std::string result = hint.res_class != nullptr ? hint.res_class : "";
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
        return result;
    }

private:
    Window find(Window parent, const char* title) {
        Window root, parentOut, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &parentOut, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, title) == 0 &&
                    XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
            if (found == 0) found = find(children[i], title);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* display_;
};

}  // namespace zelvaro::testing
