#include "pagersettings.h"

namespace {

const QString kCaptureDeviceKey = QStringLiteral("capture/device");
const QString kChimeMutedKey = QStringLiteral("chime/muted");

} // namespace

QString PagerSettings::captureDevice() const
{
    const QString device = m_settings.value(kCaptureDeviceKey).toString();
    return device.isEmpty() ? QString::fromLatin1(kDefaultDevice) : device;
}

void PagerSettings::setCaptureDevice(const QString &device)
{
    m_settings.setValue(kCaptureDeviceKey, device);
}

bool PagerSettings::chimeMuted() const
{
    return m_settings.value(kChimeMutedKey, false).toBool();
}

void PagerSettings::setChimeMuted(bool muted)
{
    m_settings.setValue(kChimeMutedKey, muted);
}
