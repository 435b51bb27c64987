#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/utils/optional.h"

namespace CoreApi {

// Where one record stands in a sectioned list.
struct ListRecordIndexPath {
    qint32 sectionIndex = 0;
    qint64 rowIndex = 0;
    // Place in the flattened list: the items of the sections before plus rowIndex.
    qint64 absoluteIndex = 0;
    qint64 recordId = 0;

    bool operator==(const ListRecordIndexPath& other) const {
        return sectionIndex == other.sectionIndex && rowIndex == other.rowIndex &&
               absoluteIndex == other.absoluteIndex && recordId == other.recordId;
    }
    bool operator!=(const ListRecordIndexPath& other) const { return !(*this == other); }
};

enum class RecordListDataVMType : int {
    ContactsList = 0,
    CallHistory = 1,
};

// Follows a record list. Called on the thread that changed the list, possibly while the list
// is locked for writing: an implementation must not call back into the list from there.
class RecordListDataListener {
public:
    virtual ~RecordListDataListener() = default;
    virtual void onRecordDataChanged(const CoreApi::ListRecordIndexPath& path) = 0;
    virtual void onRecordInsertedAt(const CoreApi::ListRecordIndexPath& path) = 0;
    virtual void onRecordsInsertedRange(const QList<CoreApi::ListRecordIndexPath>& paths) = 0;
    virtual void onRecordDeleted(const CoreApi::ListRecordIndexPath& path) = 0;
    virtual void onNeedReloadAllData() = 0;
};

// A live list of record ids in sections, read by position from any thread.
class RecordListDataViewModel {
public:
    virtual ~RecordListDataViewModel() = default;
    virtual CoreApi::RecordListDataVMType type() const = 0;
    virtual void setListener(const std::shared_ptr<CoreApi::RecordListDataListener>& listener) = 0;
    virtual qint64 getItemCount() const = 0;
    virtual qint64 getSectionCount() const = 0;
    virtual utility::optional<CoreApi::ListRecordIndexPath> getRecordArrayIndexById(
        qint64 recordId) const = 0;
    virtual utility::optional<qint64> getRecordIdByAbsoluteIndex(qint64 index) const = 0;
    virtual utility::optional<QString> getSectionNameBySectionIdx(qint64 index) const = 0;
    virtual utility::optional<QString> getSectionNameByRecordPath(
        const CoreApi::ListRecordIndexPath& path) const = 0;
    virtual QList<qint64> toRecordIdsArray() const = 0;
    virtual void invalidate(qint64 recordId) = 0;
    virtual void dropModel() = 0;
};

// Receives a record list built for a request.
class GetRecordListDataViewModelListener {
public:
    virtual ~GetRecordListDataViewModelListener() = default;
    virtual void then(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ListRecordIndexPath)
Q_DECLARE_METATYPE(CoreApi::RecordListDataVMType)
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::RecordListDataViewModel>)
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>)
