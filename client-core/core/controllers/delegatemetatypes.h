#pragma once

#include <QMetaType>
#include <QString>

#include "core/utils/delegate.h"

// The answer types several facades share, declared to the meta-type system once.
Q_DECLARE_METATYPE(Delegate<bool>)
Q_DECLARE_METATYPE(Delegate<QString const&>)
