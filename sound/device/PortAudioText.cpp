/*
 * Turns a PortAudio error code into one message: a switch picks a fixed German phrase, and the
 * library's own text for the same code follows it.
 */
#include "PortAudioText.h"

namespace zelvaro {

namespace {

// Returns string literals, so the pointer is never null and stays valid after the call.
const char* germanText(PaError error) {
    switch (error) {
        case paNoDevice:
            return "kein Gerät";
        case paDeviceUnavailable:
            return "das Gerät ist nicht verfügbar";
        case paInvalidDevice:
            return "das Gerät gibt es nicht (mehr)";
        case paUnanticipatedHostError:
            return "Fehler des Audiosystems";
        case paTimedOut:
            return "das Audiogerät antwortet nicht rechtzeitig";
        case paInsufficientMemory:
            return "zu wenig Arbeitsspeicher";
        case paNotInitialized:
            return "das Audiosystem ist nicht gestartet";
        case paInvalidSampleRate:
            return "das Gerät kann die Abtastrate nicht";
        case paInvalidChannelCount:
            return "das Gerät hat zu wenige Kanäle";
        case paSampleFormatNotSupported:
            return "das Gerät kann das Sampleformat nicht";
        case paBadIODeviceCombination:
            return "das Gerät passt nicht zur Ausgabe";
        case paStreamIsStopped:
            return "die Ausgabe ist gestoppt";
        case paStreamIsNotStopped:
            return "die Ausgabe läuft noch";
        // Codes not listed above share this phrase; the text in parentheses then tells them apart.
        default:
            return "Fehler der Audioausgabe";
    }
}

}  // namespace

// OutputStream also calls this when Pa_Initialize has failed, so nothing here may depend on a
// running PortAudio.
std::string portAudioText(PaError error) {
    std::string text = germanText(error);
    text += " (";
    text += Pa_GetErrorText(error);
    text += ')';
    return text;
}

}  // namespace zelvaro
