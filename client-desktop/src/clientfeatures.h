#pragma once

#include <QObject>

// The fixed feature switches of this build; QML reads them through "Features".
class ClientFeatures : public QObject {
    Q_OBJECT
public:
    // A fixed type, so that any int QML asks for is a value of it (contains answers false).
    enum Feature : int {
        Registration,
        ThreeWayRegistration,
        ExternalWebAuth,
        TwoFactorAuth,
        Channels,
        CanEditProfile,
        UnencryptedChats,
        InstantView,
        MessageComments,
        TechSupport,
        TextEntitiesLinks,
        Cheats,
        UpdatesChecker,
        AppUrlScheme,
        ThemePicker,
    };
    Q_ENUM(Feature)

    using QObject::QObject;

    // False for any value outside the enumeration.
    Q_INVOKABLE virtual bool contains(ClientFeatures::Feature feature) const;
};
