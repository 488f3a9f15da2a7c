// What the pager keeps between runs: the capture device and whether the chime
// is muted; and, read only, how long digits may wait for the next tone.
// Everything else lives only while the program runs.
#pragma once

#include <QSettings>
#include <QString>

#include <chrono>

namespace pipirun {

class PagerSettings
{
public:
    static constexpr const char *kDefaultDevice = "default";

    QString captureDevice() const;
    // What the device was called when it was chosen, to show before the
    // devices are listed again.
    QString captureDeviceLabel() const;
    void setCaptureDevice(const QString &device, const QString &label);
    bool chimeMuted() const;
    void setChimeMuted(bool muted);
    // The inter-digit time-out, 10 s unless the file says otherwise.
    std::chrono::duration<double> digitTimeout() const;

private:
    QSettings settings_ { QStringLiteral("Pipirun"), QStringLiteral("pipirun-pager") };
};

} // namespace pipirun
