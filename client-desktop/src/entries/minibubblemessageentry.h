#pragma once

#include <QUrl>

#include "entries/textmessageentry.h"

// A message advertising a chat: its text is the chat's short link; the repository fills in the
// chat's name, internal link and avatar.
class MiniBubbleMessageEntry : public TextMessageEntry {
    Q_GADGET
public:
    explicit MiniBubbleMessageEntry(qint64 id);

    QVariantMap getContent() override;
    QByteArray thumbnail() const override { return avatar_; }
    bool isEditable() const override { return false; }

    QString chatDisplayName() const { return chatDisplayName_; }
    QString internalUrl() const { return internalUrl_; }
    QByteArray avatar() const { return avatar_; }
    QUrl avatarUrl() const { return avatarUrl_; }
    void setChatDisplayName(const QString& name) { chatDisplayName_ = name; }
    void setInternalUrl(const QString& url) { internalUrl_ = url; }
    void setAvatarData(const QByteArray& avatar) { avatar_ = avatar; }
    void setAvatarUrl(const QUrl& url) { avatarUrl_ = url; }
    // The key of the repository's mini-bubble cache.
    QString chatShortUrl() const { return textOriginal(); }

private:
    QString chatDisplayName_;
    QString internalUrl_;
    QByteArray avatar_;
    QUrl avatarUrl_;
};
