#include "keypair.h"

#include <QDebug>

namespace CoreApi {

QDebug operator<<(QDebug debug, CertificateState state) {
    QDebugStateSaver saver(debug);
    debug.noquote().nospace();
    switch (state) {
        case CertificateState::New:
            return debug << "New";
        case CertificateState::Current:
            return debug << "Current";
        case CertificateState::Expired:
            return debug << "Expired";
    }
    return debug << "::CoreApi::CertificateState(<Invalid>)";
}

}  // namespace CoreApi
