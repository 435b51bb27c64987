#include "multimedia/multimediadecoder.h"

#include <QSet>

#include "utils/ioutils.h"

extern "C" {
#include <libavformat/avformat.h>
}

bool MultimediaDecoder::isSupportedMultimedia(const QString& fileName) {
    const QString extension = IoUtils::getFileExtension(fileName);
    if (av_find_input_format(extension.toUtf8().constData())) {
        return true;
    }
    // Extensions whose formats libavformat names otherwise; compared with their case.
    static const QSet<QString> extraExtensions{
        QStringLiteral("3ga"),  QStringLiteral("mp2"), QStringLiteral("mp3"),
        QStringLiteral("wma"),  QStringLiteral("wav"), QStringLiteral("flac"),
        QStringLiteral("m4r"),  QStringLiteral("m4p"), QStringLiteral("opus"),
        QStringLiteral("avi"),  QStringLiteral("mp4"), QStringLiteral("wmv"),
        QStringLiteral("mov"),  QStringLiteral("qt"),  QStringLiteral("vob"),
        QStringLiteral("mpg"),  QStringLiteral("mpeg"), QStringLiteral("3gp"),
        QStringLiteral("flv"),  QStringLiteral("webm"), QStringLiteral("ogg"),
        QStringLiteral("ogv"),  QStringLiteral("mkv"), QStringLiteral("mts"),
    };
    return extraExtensions.contains(extension);
}
