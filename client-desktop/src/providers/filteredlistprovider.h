#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

// Holds a search text of a filtered list and asks a repository for the matching ids once per
// burst of typing: the first change starts the wait, later ones only update the text, an empty
// text drops the pending request. An answer counts only while its text is still the one held.
class FilteredListProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int RequestDelayMs = 1250;

    explicit FilteredListProvider(QObject* parent = nullptr);
    ~FilteredListProvider() override;

    QString filterString() const { return filter_; }
    bool filterEnabled() const { return !filter_.isEmpty(); }
    void setFilterString(const QString& filter);
    void delayedRequestData();
    // The repository's answer for the text it searched.
    void handleResult(const QString& filter, const QList<qint64>& ids);

signals:
    void loaded(QList<qint64> accepted);

public slots:
    // Asks the repository for the ids that match the current text; nothing without one.
    virtual void performDelayedDataRequest() = 0;

private:
    QString filter_;
    QTimer* requestTimer_;
};
