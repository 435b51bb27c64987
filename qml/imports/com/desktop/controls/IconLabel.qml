// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12 as Impl

Impl.IconLabel {}
