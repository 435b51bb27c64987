import QtQuick 2.12

// Text that may come from other people, the service or a linked page: shown as written, never
// read as markup (an image tag in a name would be fetched, a font tag would hide what follows).
Text {
    textFormat: Text.PlainText
}
