#include "entries/voicemessageentry.h"

#include <QCoreApplication>

VoiceMessageEntry::VoiceMessageEntry(qint64 id) : AttachmentMessageEntry(Voice, id) {}

QString VoiceMessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "Voice message",
                                       "Default voice message text");
}

QVariantMap VoiceMessageEntry::getContent() {
    QVariantMap content = AttachmentMessageEntry::getContent();
    content.insert(QStringLiteral("levels"), levels());
    content.insert(QStringLiteral("voiceUrl"), voiceUrl());
    content.insert(QStringLiteral("duration"), duration());
    content.insert(QStringLiteral("playbackProgress"), playbackProgress());
    content.insert(QStringLiteral("state"), int(state()));
    const QString text = displayText({});
    content.insert(QStringLiteral("text"), text);
    content.insert(QStringLiteral("textPreview"), text);
    return content;
}

void VoiceMessageEntry::setAttachmentData(const AttachmentData& data) {
    AttachmentMessageEntry::setAttachmentData(data);
    updateVoiceUrl();
}

VoiceMessageEntry::State VoiceMessageEntry::state() {
    load();
    return voiceState_;
}

float VoiceMessageEntry::playbackProgress() {
    load();
    return playbackProgress_;
}

qint64 VoiceMessageEntry::duration() {
    load();
    return duration_;
}

QUrl VoiceMessageEntry::voiceUrl() {
    load();
    return voiceUrl_;
}

QVariantList VoiceMessageEntry::levels() {
    load();
    QVariantList result;
    result.reserve(levels_.size());
    for (const char level : qAsConst(levels_)) {
        result << int(qint8(level));
    }
    return result;
}

void VoiceMessageEntry::updateState(State state) {
    voiceState_ = state;
    if (state == State::Stopped || state == State::Error) {
        playbackProgress_ = 0;
    }
}

void VoiceMessageEntry::updateVoiceUrl() {
    if (!hasLocalFile(getState())) {
        voiceUrl_.clear();
        return;
    }
    // Decoded: a '#', '?' or '%' in the file name is part of the name.
    QUrl url;
    url.setPath(getFilePath(), QUrl::DecodedMode);
    voiceUrl_ = url;
}
