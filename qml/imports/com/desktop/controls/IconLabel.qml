import QtQuick 2.12
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12 as Impl
import com.desktop.project 1.0

// The label Qt makes inside reads markup by default; the texts of delegates and buttons are
// names of people and chats as often as not.
Impl.IconLabel {
    PlainTextLabels { }
}
