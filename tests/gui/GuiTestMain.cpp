#include <gtest/gtest.h>

#include <QApplication>

#include "MixerName.h"
#include "QtGermanTexts.h"
#include "QuietAudioLibraries.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The window is built without a display unless a platform is asked for: on Qt's offscreen
    // platform with the screens of screens.json, the first of them 1920 x 1080 at 100 %.
    // Windows has no offscreen platform: there the window is shown on the desktop.
#ifndef _WIN32
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZELVARO_TEST_SCREENS);
    }
#endif
    // As the program does it: before QApplication starts any thread of its own.
    quietAudioLibraries();
    nameStreamInMixer();
    QApplication application(argc, argv);
    loadQtGermanTexts(application);
    return RUN_ALL_TESTS();
}
