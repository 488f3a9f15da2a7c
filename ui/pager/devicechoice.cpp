#include "devicechoice.h"

#include "devicesmoduleloader.h"

#include <QAbstractItemView>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace pipirun {

namespace {

using Kind = pipirun::sound::CaptureDevice::Kind;

// The kind comes first, so that a microphone and the monitor of the same card, which the
// sound server describes alike, stay apart even when the box cuts them short.
constexpr std::pair<Kind, const char16_t *> kLabels[] = {
    { Kind::Default, u"既定の録音デバイス" },
    { Kind::Input, u"入力: %1" },
    { Kind::Monitor, u"出力のモニター: %1" },
    { Kind::Card, u"サウンドカード: %1" },
};

QString label(const pipirun::sound::CaptureDevice &device)
{
    const std::string &what = device.description.empty() ? device.name : device.description;
    for (const auto &[kind, text] : kLabels) {
        if (kind != device.kind) {
            continue;
        }
        const QString pattern = QString::fromUtf16(text);
        return kind == Kind::Default ? pattern : pattern.arg(QString::fromStdString(what));
    }
    return QString::fromStdString(device.name);
}
// As wide as a long ALSA description; a longer name, typed into the settings or not, is cut
// short in the box instead of widening the window past the screen.
constexpr int kShownCharacters = 28;

} // namespace

DeviceChoice::DeviceChoice(QWidget *parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kShownCharacters);
    connect(&listing_, &QFutureWatcherBase::finished, this, [this] {
        // An open list was read afresh when it opened.
        if (!view()->isVisible()) {
            fill(listing_.result());
        }
    });
}

void DeviceChoice::showChosen(const QString &chosen, const QString &chosenLabel)
{
    const QSignalBlocker quiet(this);
    clear();
    const pipirun::sound::CaptureDevice defaultDevice = pipirun::sound::defaultCaptureDevice();
    if (chosen == QString::fromStdString(defaultDevice.name)) {
        addItem(label(defaultDevice), chosen);
    } else {
        addItem(chosenLabel.isEmpty() ? chosen : chosenLabel, chosen);
    }
    setItemData(0, chosen, Qt::ToolTipRole);
    listingDue_ = true;
    update();
}

void DeviceChoice::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    if (listingDue_) {
        listingDue_ = false;
        // After the rest of the window has painted too.
        QTimer::singleShot(0, this, [this] {
            listing_.setFuture(QtConcurrent::run(&listCaptureDevicesInModule));
        });
    }
}

void DeviceChoice::fill(const std::vector<pipirun::sound::CaptureDevice> &devices)
{
    const QSignalBlocker quiet(this);
    const QString chosen = chosenDevice();
    // A device that is not there now keeps the label it was chosen under.
    const QString chosenLabel = currentText();
    clear();
    for (const pipirun::sound::CaptureDevice &device : devices) {
        const QString name = QString::fromStdString(device.name);
        addItem(label(device), name);
        setItemData(count() - 1, name, Qt::ToolTipRole);
    }
    int index = findData(chosen);
    if (index < 0) {
        addItem(chosenLabel, chosen);
        index = count() - 1;
        setItemData(index, chosen, Qt::ToolTipRole);
    }
    setCurrentIndex(index);
}

void DeviceChoice::showPopup()
{
    fill(listCaptureDevicesInModule());
    QComboBox::showPopup();
}

} // namespace pipirun
