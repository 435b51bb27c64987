#pragma once

#include <memory>

class AudioInputOutputInterface;
namespace CoreApi {
class PlatformAudioPlug;
}

// The process's audio device on the PulseAudio server, for both default devices. The platform
// hook is not used on this platform.
std::shared_ptr<AudioInputOutputInterface> createRtAudioBackend(
    std::shared_ptr<CoreApi::PlatformAudioPlug> platform);
