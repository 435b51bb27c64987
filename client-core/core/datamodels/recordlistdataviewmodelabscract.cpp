#include "core/datamodels/recordlistdataviewmodelabscract.h"

#include <iterator>

#include "core/utils/postcall.h"

using CoreApi::ListRecordIndexPath;

RecordListDataViewModelAbscract::RecordListDataViewModelAbscract(CoreApi::RecordListDataVMType type)
    : type_(type) {}

RecordListDataViewModelAbscract::~RecordListDataViewModelAbscract() = default;

RecordListDataViewModelAbscract::AddedRecord RecordListDataViewModelAbscract::addRecordToSection(
    SectionIt section, qint64 recordId) {
    const qint64 place = static_cast<qint64>(section->items.size());
    const ItemIt item = section->items.insert(section->items.end(), Item{recordId, section});
    return AddedRecord{true, place, item};
}

int RecordListDataViewModelAbscract::compareSectionIds(const QString& a, const QString& b) const {
    const QString la = a.toLower();
    const QString lb = b.toLower();
    if (la == lb) {
        return 0;
    }
    // QString's operator< compares UTF-16 code units.
    return la < lb ? 1 : 2;
}

RecordListDataViewModelAbscract::SectionIt RecordListDataViewModelAbscract::findOrInsertSection(
    const QString& sectionId) {
    auto it = sections_.begin();
    for (; it != sections_.end(); ++it) {
        const int order = compareSectionIds(sectionId, it->sectionId);
        if (order == 0) {
            return it;
        }
        if (order == 1) {
            break;
        }
    }
    return sections_.insert(it, Section{sectionId, this, Items()});
}

void RecordListDataViewModelAbscract::unlinkItem(ItemIt item) {
    const SectionIt section = item->section;
    section->items.erase(item);
    if (section->items.empty()) {
        sections_.erase(section);
    }
}

void RecordListDataViewModelAbscract::addSection(const QString& sectionId,
                                                 QList<qint64> recordIds) {
    if (recordIds.isEmpty()) {
        return;
    }
    const SectionIt section = findOrInsertSection(sectionId);
    for (qint64 id : recordIds) {
        const AddedRecord added = addRecordToSection(section, id);
        if (!std::get<0>(added)) {
            continue;
        }
        // The new item is linked first, so the section we fill never empties here.
        const auto old = index_.find(id);
        if (old != index_.end()) {
            unlinkItem(old.value());
        }
        index_.insert(id, std::get<2>(added));
    }
}

CoreApi::RecordListDataVMType RecordListDataViewModelAbscract::type() const {
    return type_;
}

void RecordListDataViewModelAbscract::setListener(
    const std::shared_ptr<CoreApi::RecordListDataListener>& listener) {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    listener_ = listener;
}

std::shared_ptr<CoreApi::RecordListDataListener> RecordListDataViewModelAbscract::listener() const {
    std::lock_guard<std::mutex> guard(listenerMutex_);
    return listener_;
}

qint64 RecordListDataViewModelAbscract::itemCountLocked() const {
    return index_.size();
}

qint64 RecordListDataViewModelAbscract::getItemCount() const {
    QReadLocker read(&lock_);
    return itemCountLocked();
}

qint64 RecordListDataViewModelAbscract::getSectionCount() const {
    QReadLocker read(&lock_);
    return static_cast<qint64>(sections_.size());
}

utility::optional<ListRecordIndexPath> RecordListDataViewModelAbscract::pathLocked(
    qint64 recordId) const {
    const auto found = index_.constFind(recordId);
    if (found == index_.constEnd()) {
        return {};
    }
    const ItemIt item = found.value();
    ListRecordIndexPath path;
    path.recordId = recordId;
    qint32 sectionIndex = 0;
    qint64 before = 0;
    for (auto it = sections_.begin(); it != sections_.end() && it != item->section; ++it) {
        ++sectionIndex;
        before += static_cast<qint64>(it->items.size());
    }
    const Items& items = item->section->items;
    path.sectionIndex = sectionIndex;
    path.rowIndex = std::distance(items.begin(), Items::const_iterator(item));
    path.absoluteIndex = before + path.rowIndex;
    return path;
}

utility::optional<ListRecordIndexPath> RecordListDataViewModelAbscract::getRecordArrayIndexById(
    qint64 recordId) const {
    QReadLocker read(&lock_);
    return pathLocked(recordId);
}

utility::optional<qint64> RecordListDataViewModelAbscract::getRecordIdByAbsoluteIndex(
    qint64 index) const {
    QReadLocker read(&lock_);
    if (index < 0 || index >= itemCountLocked()) {
        return {};
    }
    for (const Section& section : sections_) {
        const qint64 size = static_cast<qint64>(section.items.size());
        if (index >= size) {
            index -= size;
            continue;
        }
        auto it = section.items.begin();
        std::advance(it, index);
        return it->recordId;
    }
    return {};
}

utility::optional<QString> RecordListDataViewModelAbscract::getSectionNameBySectionIdx(
    qint64 index) const {
    QReadLocker read(&lock_);
    if (index < 0 || index >= static_cast<qint64>(sections_.size())) {
        return {};
    }
    auto it = sections_.begin();
    std::advance(it, index);
    return it->sectionId;
}

utility::optional<QString> RecordListDataViewModelAbscract::getSectionNameByRecordPath(
    const ListRecordIndexPath& path) const {
    return getSectionNameBySectionIdx(path.sectionIndex);
}

QList<qint64> RecordListDataViewModelAbscract::toRecordIdsArray() const {
    QReadLocker read(&lock_);
    QList<qint64> ids;
    ids.reserve(static_cast<int>(itemCountLocked()));
    for (const Section& section : sections_) {
        for (const Item& item : section.items) {
            ids.append(item.recordId);
        }
    }
    return ids;
}

void RecordListDataViewModelAbscract::invalidate(qint64 recordId) {
    onRecordRemoved(recordId);
}

void RecordListDataViewModelAbscract::dropModel() {
    disconnect(this, nullptr, nullptr, nullptr);
    setListener({});
    QWriteLocker write(&lock_);
    index_.clear();
    sections_.clear();
}

void RecordListDataViewModelAbscract::onRecordAdded(qlonglong recordId, QString sectionId) {
    QWriteLocker write(&lock_);
    if (index_.contains(recordId)) {
        const utility::optional<ListRecordIndexPath> path = pathLocked(recordId);
        if (path) {
            onRecordDataChanged(*path);
        }
        return;
    }
    const SectionIt section = findOrInsertSection(sectionId);
    const AddedRecord added = addRecordToSection(section, recordId);
    if (!std::get<0>(added)) {
        // Nothing was added: a section made for it now stays empty otherwise.
        if (section->items.empty()) {
            sections_.erase(section);
        }
        return;
    }
    index_.insert(recordId, std::get<2>(added));
    ListRecordIndexPath path;
    path.recordId = recordId;
    path.rowIndex = std::get<1>(added);
    qint64 before = 0;
    qint32 sectionIndex = 0;
    for (auto it = sections_.begin(); it != section; ++it) {
        ++sectionIndex;
        before += static_cast<qint64>(it->items.size());
    }
    path.sectionIndex = sectionIndex;
    path.absoluteIndex = before + path.rowIndex;
    onRecordInsertedAt(path);
}

void RecordListDataViewModelAbscract::onRecordChanged(qlonglong recordId) {
    const utility::optional<ListRecordIndexPath> path = getRecordArrayIndexById(recordId);
    if (path) {
        onRecordDataChanged(*path);
    }
}

void RecordListDataViewModelAbscract::onRecordRemoved(qlonglong recordId) {
    QWriteLocker write(&lock_);
    const utility::optional<ListRecordIndexPath> path = pathLocked(recordId);
    if (!path) {
        return;
    }
    unlinkItem(index_.take(recordId));
    onRecordDeleted(*path);
}

void RecordListDataViewModelAbscract::announce(
    std::function<void(CoreApi::RecordListDataListener&)> call) {
    const std::shared_ptr<CoreApi::RecordListDataListener> current = listener();
    if (!current) {
        return;
    }
    std::weak_ptr<CoreApi::RecordListDataListener> weak = current;
    postPlatformDependentFreeFunction([weak, call = std::move(call)]() {
        if (const auto alive = weak.lock()) {
            call(*alive);
        }
    });
}

void RecordListDataViewModelAbscract::onRecordDataChanged(const ListRecordIndexPath& path) {
    announce([path](CoreApi::RecordListDataListener& l) { l.onRecordDataChanged(path); });
}

void RecordListDataViewModelAbscract::onRecordInsertedAt(const ListRecordIndexPath& path) {
    announce([path](CoreApi::RecordListDataListener& l) { l.onRecordInsertedAt(path); });
}

void RecordListDataViewModelAbscract::onRecordsInsertedRange(
    const QList<ListRecordIndexPath>& paths) {
    announce([paths](CoreApi::RecordListDataListener& l) { l.onRecordsInsertedRange(paths); });
}

void RecordListDataViewModelAbscract::onRecordDeleted(const ListRecordIndexPath& path) {
    announce([path](CoreApi::RecordListDataListener& l) { l.onRecordDeleted(path); });
}

void RecordListDataViewModelAbscract::onNeedReloadAllData() {
    announce([](CoreApi::RecordListDataListener& l) { l.onNeedReloadAllData(); });
}
