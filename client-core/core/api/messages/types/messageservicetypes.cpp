#include "messageservicetypes.h"

#include <algorithm>

#include "core/utils/logger.h"

namespace CoreApi {

namespace {

constexpr quint16 kHttpsPort = 443;
constexpr quint16 kHttpPort = 80;

// Decimal digits only, 0 to 65535.
bool readPort(const QString& text, quint16* port) {
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 0xFFFF) {
        return false;
    }
    *port = static_cast<quint16>(value);
    return true;
}

}  // namespace

ApiEndpointInfo::ApiEndpointInfo(const QString& text) : url(text) {
    const int scheme = text.indexOf(QLatin1String("://"));
    host = scheme < 0 ? text : text.mid(scheme + 3);
    const int slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        host.truncate(slash);
    }
    // An IPv6 address is bracketed, its own colons inside: the port follows the bracket.
    const int close = host.startsWith(QLatin1Char('[')) ? host.indexOf(QLatin1Char(']')) : -1;
    const int colon = host.indexOf(QLatin1Char(':'), close < 0 ? 0 : close);
    if (colon >= 0) {
        if (!readPort(host.mid(colon + 1), &port)) {
            port = 0;
            NUVARO_DCHECK(false, "Invalid port in api endpoint url provided from server " + text);
        }
        host.truncate(colon);
    }
    if (close > 0) {
        host = host.mid(1, close - 1);
    }
    // Only the scheme decides: "https" elsewhere in the text (a host or path) does not.
    secure = scheme >= 0 && text.left(scheme).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (port == 0) {
        port = secure ? kHttpsPort : kHttpPort;
    }
}

}  // namespace CoreApi
