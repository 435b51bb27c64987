/*
 * Makes a new PulseAudio input and output object on each call, passing "Default" for both device
 * names.
 */
#include "core/rtaudio/rtaudiobackend.h"

#include "core/rtaudio/audioinputoutputpulse.h"

std::shared_ptr<AudioInputOutputInterface> createRtAudioBackend(
    std::shared_ptr<CoreApi::PlatformAudioPlug>) {
    return std::make_shared<AudioInputOutputPulse>(QStringLiteral("Default"),
                                                   QStringLiteral("Default"));
}
