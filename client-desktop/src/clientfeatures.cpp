#include "clientfeatures.h"

#include <array>

namespace {

// Indexed by Feature.
constexpr std::array<bool, 15> kEnabled = {
    true,   // Registration
    true,   // ThreeWayRegistration
    false,  // ExternalWebAuth
    true,   // TwoFactorAuth
    false,  // Channels
    true,   // CanEditProfile
    false,  // UnencryptedChats
    false,  // InstantView
    false,  // MessageComments
    false,  // TechSupport
    true,   // TextEntitiesLinks
    false,  // Cheats
    true,   // UpdatesChecker
    true,   // AppUrlScheme
    true,   // ThemePicker
};

static_assert(kEnabled.size() == ClientFeatures::ThemePicker + 1, "one answer per feature");

}  // namespace

bool ClientFeatures::contains(Feature feature) const {
    const int index = int(feature);
    return index >= 0 && index < int(kEnabled.size()) && kEnabled[size_t(index)];
}
