#pragma once

#include <QByteArray>
#include <QList>
#include <memory>

namespace CoreApi {

class FileGeneratedInterface;

// Reads a stored voice message without its caller handling the Ogg Opus reader. Each call opens
// the file for reading and closes it again before it returns; none logs or throws. Compiled into
// the audio layer, which owns the reader.
class AudioUtils {
public:
    // The METER comment's level bytes; empty when the file does not open or has none.
    static QByteArray getAudioLevels(const std::shared_ptr<FileGeneratedInterface>& file);
    // The length of the audio in milliseconds, as the reader gives it for a file that states
    // one: 0 when the DURATION comment is missing or not a decimal number.
    static qint64 getDuration(const std::shared_ptr<FileGeneratedInterface>& file);
    // Every packet decoded at the file's input rate, mono, with its output gain applied; the
    // pre-skip is kept. Empty when the file does not open or no decoder fits its header.
    static QList<short> getPCM(const std::shared_ptr<FileGeneratedInterface>& file);
};

}  // namespace CoreApi
