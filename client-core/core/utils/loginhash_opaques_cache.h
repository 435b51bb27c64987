#pragma once

#include <QByteArray>
#include <QHash>
#include <optional>

#include "core/utils/logger.h"

// The outstanding requests of one kind of reply, found by login hash or by opaque. Def is what
// the caller keeps with each request.
template <typename Def>
class LoginHashOpaquesCache {
public:
    struct CacheNode {
        QByteArray loginHash;
        quint64 opaque = 0;
        Def def;
    };

    // A login hash or an opaque already present is a caller's fault; the new one wins.
    void add(const QByteArray& loginHash, quint64 opaque, const Def& def) {
        NUVARO_DCHECK(!opaquesByLoginHash.contains(loginHash), "");
        NUVARO_DCHECK(!nodesByOpaque.contains(opaque), "");
        if (const auto old = opaquesByLoginHash.constFind(loginHash);
            old != opaquesByLoginHash.constEnd() && *old != opaque) {
            nodesByOpaque.remove(*old);
        }
        if (const auto old = nodesByOpaque.constFind(opaque);
            old != nodesByOpaque.constEnd() && old->loginHash != loginHash) {
            opaquesByLoginHash.remove(old->loginHash);
        }
        opaquesByLoginHash.insert(loginHash, opaque);
        nodesByOpaque.insert(opaque, CacheNode{loginHash, opaque, def});
    }

    // Removes the request of the opaque and hands it back.
    std::optional<CacheNode> take(quint64 opaque) {
        const auto it = nodesByOpaque.find(opaque);
        if (it == nodesByOpaque.end()) {
            return std::nullopt;
        }
        CacheNode node = *it;
        nodesByOpaque.erase(it);
        opaquesByLoginHash.remove(node.loginHash);
        return node;
    }

    bool contains(const QByteArray& loginHash) const {
        return opaquesByLoginHash.contains(loginHash);
    }

    bool isEmpty() const { return nodesByOpaque.isEmpty(); }

    void clear() {
        opaquesByLoginHash.clear();
        nodesByOpaque.clear();
    }

private:
    QHash<QByteArray, quint64> opaquesByLoginHash;
    QHash<quint64, CacheNode> nodesByOpaque;
};
