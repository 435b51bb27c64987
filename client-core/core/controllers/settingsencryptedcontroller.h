#pragma once

#include <memory>

#include "core/controllers/settingsencryptedgeneratedinterface.h"

class CoreThread;
class LocalSettingsStorageInterface;

// Text values by section and key in the settings storage inside the container.
class SettingsEncryptedController : public CoreApi::SettingsEncryptedGeneratedInterface {
    Q_OBJECT
public:
    SettingsEncryptedController(const std::shared_ptr<CoreThread>& thread,
                                const std::shared_ptr<LocalSettingsStorageInterface>& storage);
    ~SettingsEncryptedController() override;

public slots:
    // A missing row answers the empty string.
    void get(const QString& section, const QString& key,
             CoreApi::SettingsEncryptedGetValueDelegate delegate) override;
    void set(const QString& section, const QString& key, const QString& value,
             CoreApi::SettingsEncryptedSetValueDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<LocalSettingsStorageInterface> storage_;
};
