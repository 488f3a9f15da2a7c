#include "devicechoice.h"

#include "pagersettings.h"

#include <pipirun/capture.h>

namespace {

const QString kDefaultDeviceText = QStringLiteral("既定の録音デバイス");
// As wide as a long ALSA description; a longer name, typed into the settings or not, is cut
// short in the box instead of widening the window past the screen.
constexpr int kShownCharacters = 28;

} // namespace

DeviceChoice::DeviceChoice(QWidget *parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kShownCharacters);
}

void DeviceChoice::fill(const QString &chosen)
{
    const QSignalBlocker quiet(this);
    clear();
    addItem(kDefaultDeviceText, QString::fromLatin1(PagerSettings::kDefaultDevice));
    for (const pipirun::CaptureDevice &device : pipirun::listCaptureDevices()) {
        const QString name = QString::fromStdString(device.name);
        if (name == QLatin1String(PagerSettings::kDefaultDevice))
            continue;
        const QString description = QString::fromStdString(device.description);
        // ALSA's descriptions run over several lines; the first names the device.
        addItem(description.isEmpty() ? name : description.section(u'\n', 0, 0), name);
        setItemData(count() - 1, name, Qt::ToolTipRole);
    }
    int index = findData(chosen);
    if (index < 0) {
        addItem(chosen, chosen);
        index = count() - 1;
        setItemData(index, chosen, Qt::ToolTipRole);
    }
    setCurrentIndex(index);
}

void DeviceChoice::showPopup()
{
    fill(chosenDevice());
    QComboBox::showPopup();
}
