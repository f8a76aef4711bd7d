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
    // Set before QApplication starts any thread of its own.
    quietAudioLibraries();
    nameStreamInMixer();
    // The audio libraries start (they probe every host and device) while Qt starts and the
    // folder is checked: the window shows once the slower of the two is done, not after both.
    zelvaro::Tinnitus tinnitus;
    auto opening = std::async(std::launch::async,
                              [&tinnitus] { return std::make_unique<zelvaro::Sound>(tinnitus); });
    QApplication application(argc, argv);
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
