// The choice of capture device, listed afresh each time it opens, so that a
// microphone plugged in while the program runs is there to choose.
#pragma once

#include <QComboBox>

namespace pipirun {

class DeviceChoice : public QComboBox
{
    Q_OBJECT

public:
    explicit DeviceChoice(QWidget *parent = nullptr);

    // The default device first, then the sound server's inputs and monitors
    // (or the cards); `chosen` stays chosen even when it is not there now,
    // since it may come back.
    void fill(const QString &chosen);
    QString chosenDevice() const { return currentData().toString(); }

    void showPopup() override;
};

} // namespace pipirun
