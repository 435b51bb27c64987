#pragma once

#include <typeindex>

class QObject;

// The process-wide lookup of the shared GUI-side objects by the exact type they were registered
// under. It owns what it holds: unregistering deletes the object. GUI thread only, no lock.
class Registry {
public:
    Registry() = delete;

    // A null object is ignored; a key already in use keeps its object (the new one is neither
    // stored nor deleted).
    static void registerObject(const std::type_index& type, QObject* object);
    static QObject* object(const std::type_index& type);
    static bool hasObject(const std::type_index& type);
    // Deletes the object under the key; a missing key is a no-op.
    static void unregisterObject(const std::type_index& type);
    static void unregisterAll();

    template <typename T>
    static T* objectAs() {
        return static_cast<T*>(object(std::type_index(typeid(T))));
    }
};
