// What the pager keeps between runs: the capture device and whether the chime
// is muted. Everything else lives only while the program runs.
#pragma once

#include <QSettings>
#include <QString>

class PagerSettings
{
public:
    static constexpr const char *kDefaultDevice = "default";

    QString captureDevice() const;
    void setCaptureDevice(const QString &device);
    bool chimeMuted() const;
    void setChimeMuted(bool muted);

private:
    QSettings m_settings { QStringLiteral("Pipirun"), QStringLiteral("pipirun-pager") };
};
