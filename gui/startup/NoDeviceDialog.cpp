/*
 * Builds the message box but leaves showing it to the caller, who owns it; the advice is chosen at
 * compile time, for Windows or for systems with a sound server.
 */
#include "NoDeviceDialog.h"

std::unique_ptr<QMessageBox> makeNoDeviceDialog(const QString& cause) {
    auto dialog = std::make_unique<QMessageBox>(QMessageBox::Critical, "Zelvaro",
                                                "Zelvaro findet kein Audioausgabegerät und "
                                                "kann deshalb nicht starten.");
#ifdef _WIN32
    dialog->setInformativeText(
        "Bitte schließen Sie Lautsprecher oder Kopfhörer an oder schalten Sie ein "
        "Audioausgabegerät in den Soundeinstellungen von Windows ein. Starten Sie Zelvaro "
        "danach erneut.");
#else
    dialog->setInformativeText(
        "Bitte schließen Sie Lautsprecher oder Kopfhörer an oder schalten Sie ein "
        "Audioausgabegerät ein. Läuft der Sound-Server der Arbeitsumgebung (PipeWire oder "
        "PulseAudio) nicht, starten Sie ihn, zum Beispiel durch Ab- und wieder Anmelden. "
        "Starten Sie Zelvaro danach erneut.");
#endif
    // QMessageBox keeps this text folded behind a details button, which it adds only when the text
    // is not empty.
    dialog->setDetailedText(cause);
    return dialog;
}
