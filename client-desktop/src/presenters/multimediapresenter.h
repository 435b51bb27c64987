/*
 * Exposes the state a QML media viewer binds to and the slots it calls. What describes the shown
 * message (name, URL, sender, size, date) is cached in fields that have private setters, while
 * duration, position, volume, video surface, track flags and the playback error are read from the
 * embedded player at each call. Download state is held twice: as an entry per message id in a
 * hash, and as one error flag and one progress value for the presenter as a whole. Slots taking
 * model changes, export results and player events are private, so QML drives the viewer through
 * the writable properties and the public slots.
 */
#pragma once

#include <QAbstractVideoSurface>
#include <QDateTime>
#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

#include "int64.h"
#include "models/filelistmodel.h"
#include "multimedia/multimediaplayer.h"

// A forward declaration is enough because the class is used here just as a pointer return type.
class ImageViewerProvider;

// The full-screen media viewer: steps through the image messages of a chat, each served as an
// image:// URL of the image viewer provider, or plays one audio or video attachment with its own
// player. Bytes come from the encrypted container into memory, after a download when the file
// is not on this device yet. One per viewer window, on the GUI thread.
class MultimediaPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(Int64 messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(int position READ position NOTIFY positionChanged)
    Q_PROPERTY(Int64 senderId READ senderId NOTIFY senderIdChanged)
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
    Q_PROPERTY(QDateTime dateTime READ dateTime NOTIFY dateTimeChanged)
    Q_PROPERTY(QUrl thumbnailUrl READ thumbnailUrl NOTIFY thumbnailUrlChanged)
    Q_PROPERTY(bool downloadError READ downloadError NOTIFY downloadErrorChanged)
    // The media could not be played: undecodable, or frames beyond the decoder's bound.
    Q_PROPERTY(bool playbackError READ playbackError NOTIFY playbackErrorChanged)
    // The picture could not be shown: undecodable, or beyond the decoding bounds.
    Q_PROPERTY(bool imageError READ imageError NOTIFY imageErrorChanged)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(bool multimediaMode READ multimediaMode WRITE setMultimediaMode NOTIFY
                   multimediaModeChanged)
    Q_PROPERTY(QAbstractVideoSurface* videoSurface READ videoSurface WRITE setVideoSurface NOTIFY
                   videoSurfaceChanged)
    Q_PROPERTY(bool playingMultimedia READ playingMultimedia NOTIFY playingMultimediaChanged)
    Q_PROPERTY(Int64 multimediaDuration READ multimediaDuration NOTIFY multimediaDurationChanged)
    Q_PROPERTY(int multimediaPosition READ multimediaPosition WRITE setMultimediaPosition NOTIFY
                   multimediaPositionChanged)
    Q_PROPERTY(int multimediaVolume READ multimediaVolume WRITE setMultimediaVolume NOTIFY
                   multimediaVolumeChanged)
    Q_PROPERTY(
        int multimediaRewindStep READ multimediaRewindStep NOTIFY multimediaRewindStepChanged)
    Q_PROPERTY(int multimediaRewindThreshold READ multimediaRewindThreshold NOTIFY
                   multimediaRewindThresholdChanged)
    Q_PROPERTY(int multimediaHasAudio READ multimediaHasAudio NOTIFY multimediaHasAudioChanged)
    Q_PROPERTY(int multimediaHasVideo READ multimediaHasVideo NOTIFY multimediaHasVideoChanged)
public:
    // How far fetching a message's bytes has come, kept per message id in loadingStates_.
    // NotRequested doubles as the answer for a message that has no entry.
    enum UploadingState : int {
        NotRequested = 0,
        DownloadRequested = 1,
        ExportRequested = 2,
        Exported = 3,
        ExportFailed = 4,
    };
    // Registers the enum with the meta-object system, which gives its values names at run time. It
    // has to follow the enum's definition.
    Q_ENUM(UploadingState)

    static constexpr int kRewindStepMs = 15000;
    // Equals two rewind steps, 2 x 15000 = 30000 ms. The constants are independent, so changing
    // the step leaves the threshold where it is.
    static constexpr int kRewindThresholdMs = 30000;

    explicit MultimediaPresenter(QObject* parent = nullptr);
    ~MultimediaPresenter() override;

    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 chatId);
    Int64 messageId() const { return messageId_; }
    void setMessageId(Int64 messageId);
    QString fileName() const { return fileName_; }
    void setFileName(const QString& fileName);
    int count() const { return count_; }
    QString name() const { return name_; }
    QUrl url() const { return url_; }
    int position() const { return position_; }
    Int64 senderId() const { return senderId_; }
    int size() const { return size_; }
    QDateTime dateTime() const { return dateTime_; }
    QUrl thumbnailUrl() const { return thumbnailUrl_; }
    bool downloadError() const { return downloadError_; }
    // Derived from the player's state with no flag of its own, so it turns false as soon as the
    // player leaves Error. playbackErrorChanged therefore has to be emitted when the player's
    // state crosses that boundary, or bindings keep the old value.
    bool playbackError() const { return player_.state() == MultimediaPlayer::Error; }
    bool imageError() const { return imageError_; }
    double downloadProgress() const { return downloadProgress_; }
    bool multimediaMode() const { return multimediaMode_; }
    void setMultimediaMode(bool multimediaMode);
    // The surface is not stored here; the player is the one place that knows it, and the getter
    // reflects what it currently holds.
    QAbstractVideoSurface* videoSurface() const { return player_.videoSurface(); }
    void setVideoSurface(QAbstractVideoSurface* surface);
    bool playingMultimedia() const { return playing_; }
    Int64 multimediaDuration() const { return player_.duration(); }
    // The property is an int while the duration is an Int64, hence the cast. Positions up to
    // 2147483647 pass through it unchanged.
    int multimediaPosition() const { return int(player_.position()); }
    void setMultimediaPosition(int position);
    int multimediaVolume() const { return player_.volume(); }
    void setMultimediaVolume(int volume);
    int multimediaRewindStep() const { return kRewindStepMs; }
    int multimediaRewindThreshold() const { return kRewindThresholdMs; }
    // Returned as 1 or 0 to match the int type of the property; QML conditions treat them as true
    // and false.
    int multimediaHasAudio() const { return player_.hasAudio() ? 1 : 0; }
    int multimediaHasVideo() const { return player_.hasVideo() ? 1 : 0; }

    // What the viewer walks; for tests and the QML alike.
    FileListModel* fileList() { return &fileList_; }
    // Points at a member held by value: callers must not delete it nor keep it beyond the
    // presenter's lifetime. The same goes for fileList().
    MultimediaPlayer* player() { return &player_; }
    // Looks up without inserting, so asking about an unknown message gives NotRequested and leaves
    // the hash as it was. With an entry {7: Exported}, id 7 gives Exported and id 8 gives
    // NotRequested.
    UploadingState loadingState(qint64 messageId) const {
        return loadingStates_.value(messageId, NotRequested);
    }

signals:
    void chatIdChanged();
    void messageIdChanged();
    void fileNameChanged();
    void countChanged();
    void nameChanged();
    void urlChanged();
    void positionChanged();
    void senderIdChanged();
    void sizeChanged();
    void dateTimeChanged();
    void thumbnailUrlChanged();
    void downloadErrorChanged();
    void playbackErrorChanged();
    void imageErrorChanged();
    void downloadProgressChanged();
    void multimediaModeChanged();
    void playingMultimediaChanged();
    void videoSurfaceChanged();
    void multimediaVolumeChanged();
    void multimediaDurationChanged();
    void multimediaPositionChanged();
    void videoPlaybackFinished();
    // The rewind getters return compile-time constants. A NOTIFY signal on such a property keeps
    // QML from warning about bindings to properties that cannot notify.
    void multimediaRewindStepChanged();
    void multimediaRewindThresholdChanged();
    void multimediaHasAudioChanged();
    void multimediaHasVideoChanged();

public slots:
    void nextAttachment();
    void previousAttachment();
    // filePath: a URL from a save dialog.
    void saveToDisk(const QString& filePath);
    // Goes straight to the player without touching playing_, which is separate state with its own
    // setter and signal.
    void playMultimedia() { player_.play(); }
    void pauseMultimedia() { player_.pause(); }
    void uploadAttachment();

private slots:
    void onChatIdChanged();
    void onMessageIdChanged();
    void onFileNameChanged();
    void onModelCountChanged();
    // Follows the model's dataChanged signature: both corners are inclusive, and by Qt's
    // convention an empty roles vector means that all roles may have changed.
    void onModelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles);
    // Follows the rowsRemoved signature: first and last are inclusive, so removing just row 2
    // arrives as 2, 2. By then the rows have left the model and their data can no longer be read
    // from it.
    void onModelRowsRemoved(const QModelIndex& parent, int first, int last);
    void onFileExportError(qlonglong messageId, qlonglong chatId);
    // Carries the bytes and the message id but no chat id, unlike the error and progress slots, so
    // a result is matched by message alone.
    void onFileExportFinished(qlonglong messageId, const QByteArray& data);
    void onExportProgressValueChanged(qlonglong messageId, qlonglong chatId, double progress);
    void onPlayerStateChanged();
    void onPlayerError(const QString& error);

private:
    void makeConnections();
    void setCurrentMultimedia(qint64 id);
    void clearItem();
    void setCount(int count);
    void setName(const QString& name);
    void setUrl(const QUrl& url);
    void setPosition(int position);
    void setSenderId(qint64 senderId);
    void setSize(int size);
    void setDateTime(const QDateTime& dateTime);
    void setThumbnailUrl(const QUrl& thumbnailUrl);
    void setDownloadError(bool downloadError);
    void setImageError(bool imageError);
    void setDownloadProgress(double downloadProgress);
    void setPlaying(bool playing);
    static ImageViewerProvider* imageViewer();

    FileListModel fileList_;
    qint64 chatId_ = 0;
    qint64 messageId_ = 0;
    int count_ = 0;
    QString fileName_;
    QString name_;
    QUrl url_;
    int position_ = 0;
    qint64 senderId_ = 0;
    int size_ = 0;
    QDateTime dateTime_;
    QUrl thumbnailUrl_;
    bool downloadError_ = false;
    bool imageError_ = false;
    double downloadProgress_ = 0;
    bool multimediaMode_ = false;
    // Keyed by message instead of being a single value, so several messages can be in different
    // stages at once while the viewer moves between them.
    QHash<qint64, UploadingState> loadingStates_;
    // The bytes last handed to the player: saved as they came, also when they do not play.
    QByteArray multimediaBytes_;
    // Members are destroyed in reverse order of declaration, so the player goes before
    // multimediaBytes_ and fileList_. Keep it below the bytes it is given.
    MultimediaPlayer player_;
    // A cached copy for playingMultimedia(), unlike playbackError(), which asks the player
    // directly. It must be kept in step through setPlaying.
    bool playing_ = false;
};
