/*
 * Installs the first German qtbase translation that loads, trying the program's folder before Qt's
 * own.
 */
#include "QtGermanTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool loadQtGermanTexts(QCoreApplication& application) {
    const QLocale german(QLocale::German, QLocale::Germany);
    // The program's own folder first: the Windows package ships the translation there.
    for (const QString& folder : {QCoreApplication::applicationDirPath() + "/translations",
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        // Owned by the application, so an installed translator outlives this call.
        auto* translator = new QTranslator(&application);
        // The search falls back from qtbase_de_DE to shorter names such as qtbase_de.
        if (translator->load(german, "qtbase", "_", folder) &&
            QCoreApplication::installTranslator(translator)) {
            return true;
        }
        delete translator;
    }
    return false;
}
