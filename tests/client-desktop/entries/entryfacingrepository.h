#pragma once

// What the entry tests share: the message repository's interface as far as entries use it, and
// core results built by hand.

#include <QList>
#include <QPair>

#include "entries/imessagerepository.h"
#include "entries/messageprocessor.h"

namespace entrytest {

// The message repository's interface as far as entries use it; the repository itself is not
// part of this library yet. Owned by the registry once registered.
class EntryFacingRepository : public IMessageRepository {
public:
    QSharedPointer<MessageEntry> findMessage(qint64) const override { return {}; }
    void clearCache() override {}
    const MessageProcessor* messageProcessor() const override { return &processor; }
    void requestLoadEntry(qint64 id) override { loads << id; }
    qint64 requestFetchChatMessages(qint64, const FetchOptions&,
                                    const FetchMessagesDelegate&) override {
        return 0;
    }
    void requestMessage(qint64,
                        const Delegate<qint64, const QSharedPointer<MessageEntry>&>&) override {}
    void requestMessagesSearch(qint64, const QString&, qint64, qint64,
                               const SearchMessagesDelegate&) override {}
    void requestAttachmentsByType(qint64, const CoreApi::SearchFilter&,
                                  const SearchMessagesDelegate&) override {}
    void requestMessageThumbnailData(qint64,
                                     const Delegate<qint64, const QByteArray&>&) const override {}
    void requestAttachmentData(qint64, const Delegate<const AttachmentData&>&) const override {}
    void requestNewDeviceInfo(qint64) override {}
    void requestCommentsInfo(const QString&,
                             const Delegate<const QString&, const CommentsInfo&>&) override {}
    void requestUpdateMessage(qint64) override {}
    void addWaitForContactLoaded(qint64 contactId, qint64 messageId) override {
        waits << qMakePair(contactId, messageId);
    }

    MessageProcessor processor;
    QList<qint64> loads;
    QList<QPair<qint64, qint64>> waits;
};

template <typename Result, typename Value>
Result ok(Value value) {
    Result result;
    result.result = 0;
    result.value = value;
    return result;
}

}  // namespace entrytest
