// The choice of capture device, listed afresh each time it opens, so that a
// microphone plugged in while the program runs is there to choose.
#pragma once

#include <pipirun/sound/capturedevices.h>

#include <QComboBox>
#include <QFutureWatcher>

#include <vector>

namespace pipirun {

class DeviceChoice : public QComboBox
{
    Q_OBJECT

public:
    explicit DeviceChoice(QWidget *parent = nullptr);

    // Shows `chosen` at once, under the label it had when it was chosen, and
    // lists the devices on a worker thread once the box has been painted: a
    // sound server may take half a second to answer, and its client library
    // takes a dozen others with it, and the window's first paint waits for
    // neither.
    void showChosen(const QString &chosen, const QString &chosenLabel);
    QString chosenDevice() const { return currentData().toString(); }

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The default device first, then the sound server's inputs and monitors
    // (or the cards); the chosen device stays chosen even when it is not
    // there now, since it may come back.
    void fill(const std::vector<pipirun::sound::CaptureDevice> &devices);

    QFutureWatcher<std::vector<pipirun::sound::CaptureDevice>> listing_;
    bool listingDue_ = false;
};

} // namespace pipirun
