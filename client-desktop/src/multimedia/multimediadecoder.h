#pragma once

#include <QString>

// Decoding of audio and video attachments for the media viewer, on FFmpeg.
class MultimediaDecoder {
public:
    // Whether the file name's extension names something the player can open: an input format
    // libavformat knows by that name (in any case), or one of a few more extensions. Any thread.
    static bool isSupportedMultimedia(const QString& fileName);
};
