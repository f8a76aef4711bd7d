#pragma once

class QCoreApplication;

// Qt's own texts (dialog buttons, the entries' context menus) in German, as the window is:
// Qt's German translation from the Qt installation's translations folder (Debian's
// qt6-translations-l10n; on Windows the `translations` folder beside the program).
// Returns false, and Qt stays English, where there is none.
bool loadQtGermanTexts(QCoreApplication& application);
