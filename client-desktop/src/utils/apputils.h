#pragma once

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "int64.h"

// Small stateless functions that the QML and the application's code share: kinds of files by
// their extension, query items and the image-provider URLs, accepted image formats, dialog
// filters, a stable colour index for a name, and a few paths and file names. Registered for QML
// as a singleton; the static functions may run on any thread.
class AppUtils : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 invalidId READ invalidId CONSTANT)
    Q_PROPERTY(QString allFilesFilter READ allFilesFilter CONSTANT)
public:
    enum FileMimeType {
        Text = 0,
        Video,
        Audio,
        Image,
        Document,
        Unknown,
        Invalid,
    };
    Q_ENUM(FileMimeType)

    // How a thumbnail is written: a Qt image-writer format and its quality (-1: the writer's).
    struct ThumbnailFormat {
        const char* format;
        int quality;
    };

    // Lower-case extensions without the dot; no two lists share one.
    static const QStringList c_textFileExtensions;
    static const QStringList c_videoFileExtensions;
    static const QStringList c_audioFileExtensions;
    static const QStringList c_imageFileExtensions;
    static const QStringList c_documentFileExtensions;

    explicit AppUtils(QObject* parent = nullptr);

    // 0 when the text is no decimal 64-bit integer.
    Q_INVOKABLE static Int64 toInt64(const QString& id);
    // The extension as the file icons show it: lower case, longer ones shortened to
    // first..last (to the first character, case kept, for maxCount 1); "xxx" without one.
    Q_INVOKABLE static QString getContentFileType(const QString& fileName, int maxCount = 4);
    // The URL's host without a leading "www.".
    Q_INVOKABLE static QString getDomain(const QString& url);
    // A folder of this user's own, where opened attachments go; not created here. Each profile
    // other than the default has one of its own: a sign-out empties the folder.
    Q_INVOKABLE static QString getTempDirectoryLocation();
    // The profile folder this process runs on; "" for the default one.
    static void setProfileFolder(const QString& folder);
    Q_INVOKABLE static QString getImageProviderName();
    // The same index in 1..range-1 for the same text; 0 for an empty text or range below 2.
    Q_INVOKABLE static uint getRandomIndex(const QString& text, uint range);
    // A FileMimeType; Unknown for an extension of no list.
    Q_INVOKABLE static uint getFileThumnainColorIndex(const QString& extension);
    // Keeps an item of the same key; the URL unchanged when it, the key or the value is empty.
    Q_INVOKABLE static QUrl addUrlQueryItem(const QUrl& url, const QString& key,
                                           const QString& value);
    Q_INVOKABLE static QUrl removeUrlQueryItem(const QUrl& url, const QString& key);
    // The decoded value; "" when the item is absent.
    Q_INVOKABLE static QString getUrlQueryItem(const QUrl& url, const QString& key);
    // The save-dialog filter of the file's type; "" for a type that is not known.
    Q_INVOKABLE static QString getFileFilter(const QString& fileName);
    // In bytes; 0 before the application object exists, -1 while the core has no container
    // manager.
    Q_INVOKABLE static Int64 getContainerSize();
    Q_INVOKABLE static bool isSupportedImage(const QString& url);
    Q_INVOKABLE static QStringList imagesFileFilter();
    Q_INVOKABLE static bool isSupportedMultimedia(const QString& url);
    // The lower-case product name and the current local minute, as ".backup".
    Q_INVOKABLE static QString composeExportKeysFileName();
    // The chat's folder inside the encrypted container, as the file repository names it.
    Q_INVOKABLE static QUrl getContainerChatDirectory(Int64 chatId);
    // A window geometry grown to the window's least size, then moved and shrunk into the
    // available area of the screen under its centre (the primary screen when none is), as a kept
    // geometry may come from a larger or a missing monitor, or from a file cut short. GUI thread
    // only.
    Q_INVOKABLE static QRect fitToScreen(const QRect& geometry, const QSize& minimum);
    // Whether the display shows what lies behind the transparent pixels of a window: an X
    // display without a compositing manager shows black there. GUI thread only.
    Q_INVOKABLE static bool windowsShowThrough();

    static Int64 invalidId() { return Int64(); }
    static QString allFilesFilter();

    // Image-provider URLs: the id is the provider's, path and query as the image responses
    // read them. An avatar URL carries the time of the call, so that a new one is loaded anew.
    static QUrl makeAvatarUrl(const QString& path, qint64 id);
    static QUrl makeMiniBubbleAvatarUrl(qint64 messageId);
    static QUrl makeImageMessageUrl(qint64 messageId, qint64 chatId, const QString& filePath);

    static ThumbnailFormat getThumbnailFormatForFileFormat(const QByteArray& format);
    // The formats accepted for image messages and avatars, in lower case.
    static QStringList supportedImageFormats();
};
