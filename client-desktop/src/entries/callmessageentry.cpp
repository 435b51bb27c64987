/*
 * Turns a call record into the texts, state and duration of a call message. setData gives the
 * record to setCallData, which fills the fields together, taking the message text from the
 * direction, and the state and its text from the result. The getters call load() before reading,
 * and getContent gathers them into a map.
 */
#include "entries/callmessageentry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHash>

// The default text stands until a record arrives, so an entry without one still has something to
// display.
CallMessageEntry::CallMessageEntry(qint64 id)
    : MessageEntry(Call, id),
      messageText_(QCoreApplication::translate("MessageEntry", "Call details",
                                               "Call service default message")) {}

void CallMessageEntry::setData(const GhostDataType& data) {
    MessageEntry::setData(data);
    // The record is copied into an optional; a missing one becomes an empty optional, which
    // setCallData logs and ignores. The entry counts as loaded either way.
    setCallData(data.callRecord ? utility::optional<CoreApi::CallRecordEntity>(*data.callRecord)
                                : utility::optional<CoreApi::CallRecordEntity>());
    setLoadState(Loaded);
}

QString CallMessageEntry::displayText(TextFormatOptions) const {
    return messageText_;
}

QVariantMap CallMessageEntry::getContent() {
    return {
        {QStringLiteral("text"), messageText()},  {QStringLiteral("textPreview"), messageText()},
        {QStringLiteral("duration"), duration()}, {QStringLiteral("stateText"), stateText()},
        {QStringLiteral("state"), int(state())},  {QStringLiteral("isIncoming"), isIncoming()}};
}

void CallMessageEntry::setCallData(const utility::optional<CoreApi::CallRecordEntity>& record) {
    if (!record) {
        qWarning() << "CallMessageEntry::setCallData(): invalid optional for message" << id();
        return;
    }
    isIncoming_ = record->isIncoming;
    messageText_ =
        isIncoming_
            ? QCoreApplication::translate("MessageEntry", "Incoming call", "Call service message")
            : QCoreApplication::translate("MessageEntry", "Outgoing call", "Call service message");
    duration_ = record->duration;
    stateText_ = callResultToString(record->callResult);
    switch (record->callResult) {
        // Both directions count as accepted; which one it was is told by isIncoming_.
        case CoreApi::CallResult::Incoming:
        case CoreApi::CallResult::Outgoing:
            callState_ = State::Accepted;
            break;
        case CoreApi::CallResult::Busy:
            callState_ = State::Busy;
            break;
        case CoreApi::CallResult::Canceled:
            callState_ = State::Canceled;
            break;
        case CoreApi::CallResult::Declined:
            callState_ = State::Declined;
            break;
        case CoreApi::CallResult::Missed:
            callState_ = State::Missed;
            break;
        case CoreApi::CallResult::Error:
            callState_ = State::Error;
            break;
        // A result without a case here must not keep the state of an earlier record.
        default:
            callState_ = State::Unknown;
            break;
    }
}

// Keyed by the number of the result, while the switch in setCallData goes by name: a renumbered
// CallResult would still compile but pick other texts. The table is translated once, at the first
// call, and later calls reuse those strings.
QString CallMessageEntry::callResultToString(CoreApi::CallResult result) {
    static const QHash<int, QString> texts = [] {
        return QHash<int, QString>{
            {0, QCoreApplication::translate("MessageEntry", "Incoming",
                                            "Call service message result")},
            {1, QCoreApplication::translate("MessageEntry", "Outgoing",
                                            "Call service message result")},
            {2, QCoreApplication::translate("MessageEntry", "Busy", "Call service message result")},
            {3, QCoreApplication::translate("MessageEntry", "Canceled",
                                            "Call service message result")},
            {4, QCoreApplication::translate("MessageEntry", "Declined",
                                            "Call service message result")},
            {5,
             QCoreApplication::translate("MessageEntry", "Missed", "Call service message result")},
            {6,
             QCoreApplication::translate("MessageEntry", "Error", "Call service message result")},
        };
    }();
    // A number outside 0 to 6 gives an empty string: 7 has no key.
    return texts.value(int(result));
}

CallMessageEntry::State CallMessageEntry::state() {
    load();
    return callState_;
}

qint64 CallMessageEntry::duration() {
    load();
    return duration_;
}

bool CallMessageEntry::isIncoming() {
    load();
    return isIncoming_;
}

QString CallMessageEntry::stateText() {
    load();
    return stateText_;
}

QString CallMessageEntry::messageText() {
    load();
    return messageText_;
}
