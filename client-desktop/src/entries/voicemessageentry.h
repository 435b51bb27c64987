#pragma once

#include <QVariantList>

#include "entries/attachmentmessageentry.h"

// A recorded voice message: the file's URL for the player, the playback state and position,
// and the duration and loudness levels read from the file once it is shown.
class VoiceMessageEntry : public AttachmentMessageEntry {
    Q_GADGET
public:
    enum class State {
        Playing = 0,
        Stopped = 1,
        Paused = 2,
        Error = 3,
    };
    Q_ENUM(State)

    explicit VoiceMessageEntry(qint64 id);

    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return displayText({}); }
    QVariantMap getContent() override;
    void setAttachmentData(const AttachmentData& data) override;

    State state();
    float playbackProgress();
    qint64 duration();
    QUrl voiceUrl();
    // One signed number per level byte.
    QVariantList levels();

    // Stopping or failing rewinds; a pause keeps the position.
    void updateState(State state);
    using AttachmentMessageEntry::updateState;
    void updateVoiceUrl();

    // Written by their owners: the chat service during playback, the repository once the
    // file's information arrived.
    void setPlaybackProgress(float progress) { playbackProgress_ = progress; }
    void setDuration(qint64 ms) { duration_ = ms; }
    void setLevels(const QByteArray& levels) { levels_ = levels; }
    // The file the duration and levels were last asked of: a row whose file came or changed
    // since needs them asked again.
    void setDetailsAskedFor(const QString& path) { detailsPath_ = path; }
    bool detailsAskedFor(const QString& path) const { return detailsPath_ == path; }
    bool needsDetails() const {
        return !voiceUrl_.isEmpty() && voiceUrl_.path(QUrl::FullyDecoded) != detailsPath_;
    }

protected:
    void contentStateChangedEvent() override { updateVoiceUrl(); }

private:
    State voiceState_ = State::Stopped;
    QUrl voiceUrl_;
    float playbackProgress_ = 0;
    qint64 duration_ = 0;
    QByteArray levels_;
    QString detailsPath_;
};
