#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "core/controllers/filesgeneratedinterface.h"
#include "models/fileinfolistmodel.h"

// Holds the search of the filtered file list and asks the file repository for the matching ids
// once per burst of typing: the first change starts the wait, later ones only update the text.
// An answer counts only while it fits the search still held.
class FilteredFileInfoListProvider : public QObject {
    Q_OBJECT
public:
    static constexpr int RequestDelayMs = 1250;

    explicit FilteredFileInfoListProvider(QObject* parent = nullptr);
    ~FilteredFileInfoListProvider() override;

    QString filterString() const { return filter_; }
    bool filterEnabled() const { return !filter_.isEmpty(); }
    void setFilterString(const QUrl& directory, FileInfoListModel::SelectType selectType,
                         const QString& filter);

signals:
    void loaded(QUrl directory, FileInfoListModel::SelectType selectType,
                QList<qint64> acceptedList);

public slots:
    void handleResult(const QUrl& directory, CoreApi::FileListSelectType selectType,
                      const QString& filter, const QList<qint64>& ids);

private:
    void delayedRequestData();
    void performDelayedDataRequest();

    QUrl directory_;
    FileInfoListModel::SelectType selectType_ = FileInfoListModel::SelectType::All;
    QString filter_;
    QTimer* requestTimer_;
};
