/*
 * Checks captureDevices() against a table: each case pairs an inventory of ALSA plug-in names,
 * sound server sources and capturing cards with the exact list of devices expected from it. The
 * constants at the top are the parts from which the inventories are put together, and one
 * parameterized test runs through all the cases.
 */
#include <pipirun/sound/capturedevices.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pipirun::sound {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CaptureDevice; inside the unnamed one it would be missed and failures would print less readably.
void PrintTo(const CaptureDevice &device, std::ostream *out)
{
    *out << static_cast<int>(device.kind) << " " << device.name << " (" << device.description
         << ")";
}

namespace {

using Kind = CaptureDevice::Kind;

// Every expected list starts with this entry, even where the inventory has no plug-in called
// "default".
const CaptureDevice kDefault { Kind::Default, "default", "" };

// What a Debian desktop's ALSA names besides the server's own plug-in.
const std::vector<std::string> kPlugins { "null", "samplerate", "speexrate", "jack",
                                          "oss",  "upmix",      "vdownmix" };

// Puts the names a case is about ahead of the common ones: plugins({ "pulse" }) gives eight names,
// "pulse" first.
std::vector<std::string> plugins(std::vector<std::string> more)
{
    more.insert(more.end(), kPlugins.begin(), kPlugins.end());
    return more;
}

// The last two fields give the output being monitored. The expected entries take their description
// from the fourth field, not the second, and the PipeWire name from the third, which lacks the
// ".monitor" ending.
const ServerSource kLaptopMonitor { "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor",
                                    "Monitor of Built-in Audio Analog Stereo",
                                    "alsa_output.pci-0000_00_1f.3.analog-stereo",
                                    "Built-in Audio Analog Stereo" };
// Shares its description with the monitor's output, so in the expected lists only kind and name
// tell the two apart.
const ServerSource kLaptopMicrophone { "alsa_input.pci-0000_00_1f.3.analog-stereo",
                                       "Built-in Audio Analog Stereo", std::nullopt, "" };
const ServerSource kHeadset { "alsa_input.usb-Logitech_USB_Headset-00.mono-fallback",
                              "USB Headset Mono", std::nullopt, "" };

// Device 0 is expected as "sysdefault:CARD=PCH", while device 2 of the same card needs its number:
// "plughw:CARD=PCH,DEV=2".
const CardCapture kLaptopCard { "PCH", 0, "HDA Intel PCH", "ALC3246 Analog" };
const CardCapture kLaptopSecondInput { "PCH", 2, "HDA Intel PCH", "ALC3246 Alt Analog" };
// Card and device names are equal here, and the expected description gives the name once instead
// of joining it to itself with a colon.
const CardCapture kUsbMicrophone { "Device", 0, "USB PnP Sound Device", "USB PnP Sound Device" };

struct Case
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // Its sources are optional: std::nullopt means no server and lets the cards be listed, whereas
    // an empty vector means a server without sources, which hides them.
    CaptureInventory inventory;
    std::vector<CaptureDevice> expected;
};

// Must stay below the constants it copies, since objects in one source file are initialized in
// order of definition. The first case puts the monitor first in its inventory but expects it last,
// with the two inputs keeping their order.
const Case kCases[] = {
    { "PulseAudioInputsBeforeMonitorsNamedByTheirOutput",
      { plugins({ "default", "pulse" }),
        std::vector { kLaptopMonitor, kLaptopMicrophone, kHeadset },
        {} },
      { kDefault,
        { Kind::Input, R"(pulse:DEVICE="alsa_input.pci-0000_00_1f.3.analog-stereo")",
          "Built-in Audio Analog Stereo" },
        { Kind::Input, R"(pulse:DEVICE="alsa_input.usb-Logitech_USB_Headset-00.mono-fallback")",
          "USB Headset Mono" },
        { Kind::Monitor, R"(pulse:DEVICE="alsa_output.pci-0000_00_1f.3.analog-stereo.monitor")",
          "Built-in Audio Analog Stereo" } } },
    { "PipeWireHearsAMonitorThroughItsOutputsNode",
      { plugins({ "default", "pipewire" }), std::vector { kLaptopMicrophone, kLaptopMonitor }, {} },
      { kDefault,
        { Kind::Input, R"(pipewire:NODE="alsa_input.pci-0000_00_1f.3.analog-stereo")",
          "Built-in Audio Analog Stereo" },
        { Kind::Monitor, R"(pipewire:NODE="alsa_output.pci-0000_00_1f.3.analog-stereo")",
          "Built-in Audio Analog Stereo" } } },
    { "PipeWiresOwnPluginBeforeThePulsePlugin",
      { { "pulse", "pipewire" }, std::vector { kHeadset }, {} },
      { kDefault,
        { Kind::Input, R"(pipewire:NODE="alsa_input.usb-Logitech_USB_Headset-00.mono-fallback")",
          "USB Headset Mono" } } },
    { "ServerWithNoSourcesOffersTheDefaultAlone",
      { plugins({ "pulse" }), std::vector<ServerSource> {}, { kLaptopCard } },
      { kDefault } },
    { "QuotesAndBackslashesInANameAreEscaped",
      { { "pulse" }, std::vector { ServerSource { R"(a"b\c)", "Odd", std::nullopt, "" } }, {} },
      { kDefault, { Kind::Input, R"(pulse:DEVICE="a\"b\\c")", "Odd" } } },
    { "NoServerOffersTheCardsThatCapture",
      { plugins({ "pulse" }), std::nullopt, { kLaptopCard, kLaptopSecondInput, kUsbMicrophone } },
      { kDefault,
        { Kind::Card, "sysdefault:CARD=PCH", "HDA Intel PCH: ALC3246 Analog" },
        { Kind::Card, "plughw:CARD=PCH,DEV=2", "HDA Intel PCH: ALC3246 Alt Analog" },
        { Kind::Card, "sysdefault:CARD=Device", "USB PnP Sound Device" } } },
    // Sources that ALSA cannot reach are no choice.
    { "ServerWithoutAnAlsaRouteOffersTheCards",
      { kPlugins, std::vector { kLaptopMicrophone }, { kUsbMicrophone } },
      { kDefault, { Kind::Card, "sysdefault:CARD=Device", "USB PnP Sound Device" } } },
    { "NothingButPluginsOffersTheDefaultAlone", { kPlugins, std::nullopt, {} }, { kDefault } },
};

class CaptureDevicesTest : public ::testing::TestWithParam<Case>
{
};

// Compares whole vectors, so a missing, extra or misplaced device fails the case.
TEST_P(CaptureDevicesTest, ListsWhatCanCaptureWithNamesAPersonReads)
{
    EXPECT_EQ(captureDevices(GetParam().inventory), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Inventories, CaptureDevicesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

} // namespace
} // namespace pipirun::sound
