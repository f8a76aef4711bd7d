// Saves the program's window, as the X server shows it, as a PNG file: the README's
// screenshot comes from the real window (scripts/screenshot.sh).
//   window_shot OUTPUT.png
#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <thread>

#include "X11Client.h"  // last: Xlib's macros

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shot OUTPUT.png\n");
        return 2;
    }
    zelvaro::testing::X11 x;
    if (!x.connected()) {
        std::fprintf(stderr, "window_shot: no X display\n");
        return 1;
    }
    const Window window = x.waitForWindow("Zelvaro", std::chrono::seconds(20));
    if (window == 0 || !x.waitForPainted(window, std::chrono::seconds(20))) {
        std::fprintf(stderr, "window_shot: no painted window titled Zelvaro\n");
        return 1;
    }
    // The first slider handlers and the layout's last pass come just after the first paint.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Display* display = x.display();
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* shot =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (shot == nullptr) {
        std::fprintf(stderr, "window_shot: the window cannot be read\n");
        return 1;
    }
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x0 = 0; x0 < attributes.width; ++x0) {
            const unsigned long pixel = XGetPixel(shot, x0, y);
            image.setPixel(x0, y, qRgb((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff));
        }
    }
    XDestroyImage(shot);
    if (!image.save(argv[1], "PNG")) {
        std::fprintf(stderr, "window_shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("window_shot: %s, %dx%d\n", argv[1], attributes.width, attributes.height);
    return 0;
}
