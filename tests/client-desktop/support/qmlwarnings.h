#pragma once

#include <QRegularExpression>
#include <QString>

namespace qmltest {

// Whether a logged line is one of QML's own complaints: a binding or script error naming its file
// and line ("qrc:/qml/X.qml:12: TypeError: ..."), or an element's warning ("QML Image: ...").
// The screen tests fail on them: such faults break what a user sees, yet pass every check that
// does not look at the very item.
inline bool isQmlWarning(const QString& message) {
    static const QRegularExpression located(
        QStringLiteral("(^|\\s)(qrc|file):/\\S+\\.(qml|js|mjs):(\\d+|-1)(:\\d+)?:?\\s"));
    static const QRegularExpression element(QStringLiteral("(^|\\s)QML \\w+( \\S+)?: "));
    // The debug server's own lines are no complaint.
    if (message.contains(QLatin1String("QML Debugger: "))) return false;
    // Nor the new-version banner's own information line, whose text reads like an element's.
    if (message.contains(QLatin1String("QML UpdatesChecker: New version found!"))) return false;
    return located.match(message).hasMatch() || element.match(message).hasMatch();
}

}  // namespace qmltest
