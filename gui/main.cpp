#include <QApplication>
#include <QIcon>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "MainWindow.h"
#include "MixerName.h"
#include "NoDeviceDialog.h"
#include "ParentConsole.h"
#include "QtGermanTexts.h"
#include "PatientSave.h"
#include "QuietAudioLibraries.h"
#include "SoundGenerator.h"

int main(int argc, char* argv[]) {
    useParentConsole();
    // The environment and the locale are settled before any thread of the program's own
    // starts: ours are set here, and Qt's start sets the locale and unsets
    // DESKTOP_STARTUP_ID, which the audio libraries' start, on a thread of its own, reads.
    quietAudioLibraries();
    nameStreamInMixer();
    QApplication application(argc, argv);
    // The audio libraries start (they probe every host and device) while Qt's texts and
    // icon are loaded and the folder is checked.
    zelvaro::Tinnitus tinnitus;
    auto opening = std::async(std::launch::async,
                              [&tinnitus] { return std::make_unique<zelvaro::Sound>(tinnitus); });
    QApplication::setApplicationName("Zelvaro");
    QApplication::setApplicationVersion(ZELVARO_VERSION);
    QApplication::setDesktopFileName("org.zelvaro.Zelvaro");
    if (!loadQtGermanTexts(application)) {
        std::cerr << "Die deutschen Texte von Qt (qtbase_de.qm) fehlen: Qts eigene Dialoge "
                     "und Menüs bleiben englisch" << std::endl;
    }
    QApplication::setWindowIcon(
        QIcon::fromTheme("org.zelvaro.Zelvaro", QIcon(":/org.zelvaro.Zelvaro-256.png")));

    // A save cut off last time is rolled back before anyone opens the folder.
    zelvaro::repairInterruptedSave();

    std::unique_ptr<zelvaro::Sound> sound;
    try {
        sound = opening.get();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        makeNoDeviceDialog(QString::fromUtf8(error.what()))->exec();
        return 1;
    }

    MainWindow window(tinnitus, *sound);
    window.show();
    return application.exec();
}
