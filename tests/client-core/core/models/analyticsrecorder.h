/*
 * Stands in for the service info interface in tests: analytics events are kept as text in order,
 * and the other calls do nothing or return zero, false or an empty string.
 */
#pragma once

#include <QStringList>

#include "core/api/serviceinfoapiinterface.h"

// Keeps the analytics events a model sends, as "type properties userProperties"; the real sink
// drops them.
class AnalyticsRecorder : public ServiceInfoApiInterface {
public:
    AnalyticsRecorder() : ServiceInfoApiInterface(false) {}
    void requestSaveAppleVoipToken(const QByteArray&, qint64) override {}
    quint64 requestSaveTokenV2(const QByteArray&, qint64, CoreApi::PushTokenType) override {
        return 0;
    }
    void didEnterBackground() override {}
    void didEnterForeground() override {}
    bool getTestMark() override { return false; }
    QString getServerTextMark() override { return QString(); }
    void setIosXCodeVersion(bool) override {}
    void addAnalyticsEvent(CoreApi::AnalyticsEventType type, const QString& properties,
                           const QString& userProperties) override {
        // The two strings are filled in one pass, so a "%3" inside properties is kept as text.
        events << QStringLiteral("%1 %2 %3").arg(int(type)).arg(properties, userProperties);
    }
    void sendSheduledAnalitycsEvents() override {}
    QStringList events;
};
