#pragma once

#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <functional>
#include <list>
#include <mutex>
#include <tuple>

#include "core/datamodels/recordlistdataviewmodel.h"

// The shared body of the sectioned record lists: sections in the order of compareSectionIds,
// items in display order, and an index from record id to item. Readers take the read side of
// the lock, every change the write side; changes are announced to the attached listener.
class RecordListDataViewModelAbscract : public QObject,
                                        public CoreApi::RecordListDataViewModel,
                                        public CoreApi::RecordListDataListener {
    Q_OBJECT
public:
    struct Section;
    struct Item;
    using Sections = std::list<Section>;
    using SectionIt = Sections::iterator;
    using Items = std::list<Item>;
    using ItemIt = Items::iterator;

    struct Item {
        qint64 recordId = 0;
        SectionIt section;
    };
    struct Section {
        // The name as first given.
        QString sectionId;
        const RecordListDataViewModelAbscract* owner = nullptr;
        Items items;
    };
    // Whether the item was added, its place in the section, and the item.
    using AddedRecord = std::tuple<bool, qint64, ItemIt>;

    explicit RecordListDataViewModelAbscract(CoreApi::RecordListDataVMType type);
    ~RecordListDataViewModelAbscract() override;

    virtual AddedRecord addRecordToSection(SectionIt section, qint64 recordId);
    // 0 equal ignoring case, 1 when a sorts before b, 2 otherwise.
    virtual int compareSectionIds(const QString& a, const QString& b) const;
    // Takes no lock: callers hold the write side or the object is not shared yet. An id already
    // held moves to its new place, so the list holds every id once.
    virtual void addSection(const QString& sectionId, QList<qint64> recordIds);

    CoreApi::RecordListDataVMType type() const override;
    void setListener(const std::shared_ptr<CoreApi::RecordListDataListener>& listener) override;
    qint64 getItemCount() const override;
    qint64 getSectionCount() const override;
    utility::optional<CoreApi::ListRecordIndexPath> getRecordArrayIndexById(
        qint64 recordId) const override;
    utility::optional<qint64> getRecordIdByAbsoluteIndex(qint64 index) const override;
    utility::optional<QString> getSectionNameBySectionIdx(qint64 index) const override;
    utility::optional<QString> getSectionNameByRecordPath(
        const CoreApi::ListRecordIndexPath& path) const override;
    QList<qint64> toRecordIdsArray() const override;
    void invalidate(qint64 recordId) override;
    void dropModel() override;

    // Each passes the announcement on to the attached listener.
    void onRecordDataChanged(const CoreApi::ListRecordIndexPath& path) override;
    void onRecordInsertedAt(const CoreApi::ListRecordIndexPath& path) override;
    void onRecordsInsertedRange(const QList<CoreApi::ListRecordIndexPath>& paths) override;
    void onRecordDeleted(const CoreApi::ListRecordIndexPath& path) override;
    void onNeedReloadAllData() override;

public slots:
    void onRecordAdded(qlonglong recordId, QString sectionId);
    void onRecordChanged(qlonglong recordId);
    void onRecordRemoved(qlonglong recordId);

protected:
    // Callers hold a side of the lock.
    qint64 itemCountLocked() const;
    utility::optional<CoreApi::ListRecordIndexPath> pathLocked(qint64 recordId) const;
    SectionIt findOrInsertSection(const QString& sectionId);
    // Unlinks the item and drops its section when it was the last one; the index is untouched.
    void unlinkItem(ItemIt item);

    mutable QReadWriteLock lock_{QReadWriteLock::NonRecursive};
    Sections sections_;
    QHash<qint64, ItemIt> index_;

private:
    void announce(std::function<void(CoreApi::RecordListDataListener&)> call);
    std::shared_ptr<CoreApi::RecordListDataListener> listener() const;

    const CoreApi::RecordListDataVMType type_;
    mutable std::mutex listenerMutex_;
    std::shared_ptr<CoreApi::RecordListDataListener> listener_;
};
