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
#include "PatientSave.h"
#include "QtGermanTexts.h"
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
    // the icon are loaded, the folder is checked and the window is built.
    zelvaro::Tinnitus tinnitus;
    auto opening = std::async(std::launch::async,
                              [&tinnitus] { return std::make_unique<zelvaro::Sound>(tinnitus); });
    QApplication::setApplicationName("Zelvaro");
    QApplication::setApplicationVersion(ZELVARO_VERSION);
    QApplication::setDesktopFileName("org.zelvaro.Zelvaro");
    if (!loadQtGermanTexts(application)) {
        std::cerr << "Die deutschen Texte von Qt (qtbase_de.qm) fehlen: Qts eigene Dialoge "
                     "und Menüs bleiben englisch"
                  << std::endl;
    }
    // The program's own icon, from the program itself: a lookup in the icon themes would
    // cost the start as much as the audio libraries' own.
    QApplication::setWindowIcon(QIcon(":/org.zelvaro.Zelvaro-256.png"));

    // A save cut off last time is rolled back before anyone opens the folder.
    zelvaro::repairInterruptedSave();

    // The window is built while the audio libraries start, and takes the engine once it
    // stands; without an output device it is never shown.
    std::unique_ptr<zelvaro::Sound> sound;
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(tinnitus, [&]() -> zelvaro::Sound& {
            sound = opening.get();
            return *sound;
        });
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        makeNoDeviceDialog(QString::fromUtf8(error.what()))->exec();
        return 1;
    }
    window->show();
    const int status = application.exec();
    window.reset();  // before the engine it uses
    return status;
}
