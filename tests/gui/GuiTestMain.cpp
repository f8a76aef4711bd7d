#include <gtest/gtest.h>

#include <QApplication>

#include "QuietAudioLibraries.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The window is built without a display unless a platform is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    quietAudioLibraries();
    return RUN_ALL_TESTS();
}
