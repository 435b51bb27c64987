#pragma once

#include <memory>

#include "core/controllers/settingsunencryptedgeneratedinterface.h"

class CoreThread;
namespace nuvaro {
namespace settings {
class Settings;
}
}  // namespace nuvaro

// Text values by key in the unencrypted settings store.
class SettingsUnencryptedController : public CoreApi::SettingsUnencryptedGeneratedInterface {
    Q_OBJECT
public:
    SettingsUnencryptedController(const std::shared_ptr<CoreThread>& thread,
                                  const std::shared_ptr<nuvaro::settings::Settings>& settings);
    ~SettingsUnencryptedController() override;

public slots:
    // The store reports no failure: always answers true.
    void set(const QString& key, const QString& value,
             CoreApi::SettingsUnencryptedSetValueDelegate delegate) override;
    // A missing key answers "", a value that cannot become text a null string.
    void get(const QString& key, CoreApi::SettingsUnencryptedGetValueDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<nuvaro::settings::Settings> settings_;
};
