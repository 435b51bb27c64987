#pragma once

#include <QQmlParserStatus>

#include "utils/textdocumentextension.h"

// The QML type: a text bound before the target is set is loaded once the component is complete.
class QmlTextDocumentExtension : public TextDocumentExtension, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit QmlTextDocumentExtension(QObject* parent = nullptr);

    bool componentIsCompleted() const override { return completed_; }
    void classBegin() override {}
    void componentComplete() override;

private:
    bool completed_ = false;
};
