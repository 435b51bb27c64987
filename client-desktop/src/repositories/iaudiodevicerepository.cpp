/*
 * Passes the parent to QObject, which then owns the repository.
 */
#include "repositories/iaudiodevicerepository.h"

IAudioDeviceRepository::IAudioDeviceRepository(QObject* parent) : QObject(parent) {}

IAudioDeviceRepository::~IAudioDeviceRepository() = default;
