import QtQuick 2.12
import com.desktop.controls 1.0

ItemDelegate {
    padding: Style.normalPadding
    height: Style.smallEntryHeight
}
