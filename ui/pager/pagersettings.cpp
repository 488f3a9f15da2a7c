#include "pagersettings.h"

#include <pipirun/decoder.h>

namespace pipirun {

namespace {

const QString kCaptureDeviceKey = QStringLiteral("capture/device");
const QString kCaptureDeviceLabelKey = QStringLiteral("capture/deviceLabel");
const QString kChimeMutedKey = QStringLiteral("chime/muted");
const QString kDigitTimeoutKey = QStringLiteral("pages/digitTimeoutSeconds");
// Beyond an hour a number would wait longer than anyone waits by a pager.
constexpr double kLongestDigitTimeoutSeconds = 3600;

} // namespace

QString PagerSettings::captureDevice() const
{
    const QString device = settings_.value(kCaptureDeviceKey).toString();
    return device.isEmpty() ? QString::fromLatin1(kDefaultDevice) : device;
}

QString PagerSettings::captureDeviceLabel() const
{
    return settings_.value(kCaptureDeviceLabelKey).toString();
}

void PagerSettings::setCaptureDevice(const QString &device, const QString &label)
{
    settings_.setValue(kCaptureDeviceKey, device);
    settings_.setValue(kCaptureDeviceLabelKey, label);
}

bool PagerSettings::chimeMuted() const
{
    return settings_.value(kChimeMutedKey, false).toBool();
}

void PagerSettings::setChimeMuted(bool muted)
{
    settings_.setValue(kChimeMutedKey, muted);
}

std::chrono::duration<double> PagerSettings::digitTimeout() const
{
    bool valid = false;
    const double seconds = settings_.value(kDigitTimeoutKey).toDouble(&valid);
    if (!valid || !(seconds > 0 && seconds <= kLongestDigitTimeoutSeconds)) {
        return pipirun::kInterDigitTimeout;
    }
    return std::chrono::duration<double>(seconds);
}

} // namespace pipirun
