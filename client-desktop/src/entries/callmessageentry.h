/*
 * Declares a chat entry that answers from stored fields, filled in one go by setData through
 * setCallData.
 */
#pragma once

#include "core/utils/optional.h"
#include "entries/messageentry.h"

// A one-to-one call of the chat: direction, talk time and outcome, complete once built.
class CallMessageEntry : public MessageEntry {
    Q_GADGET
public:
    // getContent hands the value out as a plain int, so its readers depend on these numbers. They
    // do not follow the keys of callResultToString: Busy is 6 here and 2 there, so a state cannot
    // be cast to a result.
    enum class State {
        Unknown = 0,
        Accepted = 1,
        Canceled = 2,
        Declined = 3,
        Missed = 4,
        Error = 5,
        Busy = 6,
    };
    Q_ENUM(State)

    explicit CallMessageEntry(qint64 id);

    void setData(const GhostDataType& data) override;
    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return messageText(); }
    QVariantMap getContent() override;

    // Without a record nothing changes.
    void setCallData(const utility::optional<CoreApi::CallRecordEntity>& record);
    static QString callResultToString(CoreApi::CallResult result);

    State state();
    // Milliseconds.
    qint64 duration();
    bool isIncoming();
    QString stateText();
    QString messageText();

private:
    State callState_ = State::Unknown;
    qint64 duration_ = 0;
    bool isIncoming_ = false;
    QString stateText_;
    QString messageText_;
};
