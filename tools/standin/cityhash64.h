#pragma once

// CityHash64 (version 1.1) of the stand-in's own, written apart from the client's copy so that a
// fault in one is not mirrored in the other. The service hashes avatars, names and certificates
// with it.

#include <QByteArray>
#include <cstdint>

namespace nuvaro {
namespace standin {

quint64 cityHash64(const QByteArray& bytes);

}  // namespace standin
}  // namespace nuvaro
