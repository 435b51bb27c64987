/*
 * Keeps one map from type to object for the whole process. The entries are QPointers, so an object
 * deleted elsewhere reads as null instead of leaving a dangling address.
 */
#include "registry.h"

#include <QObject>
#include <QPointer>
#include <unordered_map>

namespace {

// Made on first use and never destroyed: objects are deleted only by unregistering.
std::unordered_map<std::type_index, QPointer<QObject>>& objects() {
    static auto* map = new std::unordered_map<std::type_index, QPointer<QObject>>();
    return *map;
}

}  // namespace

void Registry::registerObject(const std::type_index& type, QObject* object) {
    if (!object) {
        return;
    }
    auto& map = objects();
    const auto found = map.find(type);
    // A key whose object has since been deleted counts as free and can be registered again.
    if (found != map.end() && found->second) {
        return;
    }
    map[type] = object;
}

QObject* Registry::object(const std::type_index& type) {
    auto& map = objects();
    const auto found = map.find(type);
    return found == map.end() ? nullptr : found->second.data();
}

bool Registry::hasObject(const std::type_index& type) {
    return object(type) != nullptr;
}

void Registry::unregisterObject(const std::type_index& type) {
    auto& map = objects();
    const auto found = map.find(type);
    if (found == map.end()) {
        return;
    }
    QObject* const held = found->second.data();
    // Erased before the delete, so a destructor that looks up this key finds nothing.
    map.erase(found);
    delete held;
}

void Registry::unregisterAll() {
    auto& map = objects();
    std::unordered_map<std::type_index, QPointer<QObject>> held;
    // Emptied before the deletes, so destructors that call the registry cannot disturb the loop.
    // The order of deletion is unspecified.
    held.swap(map);
    for (auto& entry : held) {
        // An object deleted by an earlier step, such as a child of another entry, is null by now,
        // and deleting null does nothing.
        delete entry.second.data();
    }
}
