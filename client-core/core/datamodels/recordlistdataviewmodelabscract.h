#pragma once

#include <QHash>
#include <QObject>
#include <QReadWriteLock>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

#include "core/datamodels/recordlistdataviewmodel.h"

// The shared body of the sectioned record lists: sections in the order of compareSectionIds,
// each section's rows in display order, and an index from record id to its row. Reads by
// position and by id take O(log sections) at most: each section keeps its place and the
// absolute index of its first row, and a row's place follows from its slot. Readers take the
// read side of the lock, every change the write side; changes are announced to the attached
// listener.
class RecordListDataViewModelAbscract : public QObject,
                                        public CoreApi::RecordListDataViewModel,
                                        public CoreApi::RecordListDataListener {
    Q_OBJECT
public:
    struct Section {
        // The name as first given.
        QString sectionId;
        // The record ids in display order.
        std::deque<qint64> rows;
        // The slot of the first row. A row's slot stays put while rows come and go at either
        // end, so adding at the front or the back moves no other row.
        qint64 firstSlot = 0;
        // The section's place among the sections, and the absolute index of its first row.
        qint32 position = 0;
        qint64 start = 0;
    };
    // Where a record stands: its section and its slot there.
    struct Item {
        Section* section = nullptr;
        qint64 slot = 0;
    };
    // Whether the item was added, its row in the section, and the item.
    using AddedRecord = std::tuple<bool, qint64, Item>;

    explicit RecordListDataViewModelAbscract(CoreApi::RecordListDataVMType type);
    ~RecordListDataViewModelAbscract() override;

    // Appends; the caller enters the item in the index.
    virtual AddedRecord addRecordToSection(Section& section, qint64 recordId);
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
    Section& findOrInsertSection(const QString& sectionId);
    AddedRecord appendRecord(Section& section, qint64 recordId);
    AddedRecord prependRecord(Section& section, qint64 recordId);
    // Unlinks the item and drops its section when it was the last one. The index keeps the
    // rows that move in step; the item's own entry is the caller's.
    void unlinkItem(Item item);

    mutable QReadWriteLock lock_{QReadWriteLock::NonRecursive};
    // Owned one by one, so that items keep pointing at their sections.
    std::vector<std::unique_ptr<Section>> sections_;
    QHash<qint64, Item> index_;

private:
    CoreApi::ListRecordIndexPath pathOf(qint64 recordId, const Item& item) const;
    // Moves the first rows of the sections after this one by `delta`.
    void shiftStartsAfter(const Section& section, qint64 delta);
    // Removes a section that holds no row, and renumbers the ones after it.
    void eraseEmptySection(Section& section);
    void announce(std::function<void(CoreApi::RecordListDataListener&)> call);
    std::shared_ptr<CoreApi::RecordListDataListener> listener() const;

    const CoreApi::RecordListDataVMType type_;
    mutable std::mutex listenerMutex_;
    std::shared_ptr<CoreApi::RecordListDataListener> listener_;
};
