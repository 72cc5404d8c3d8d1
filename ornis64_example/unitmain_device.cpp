// TForm1: enumerate, list, open (agreeing on packet length and pixel count,
// as camera_open.h does it for both programs), close, and the info window.
#include <QSignalBlocker>

#include "camera_defaults.h"
#include "camera_open.h"
#include "curve_view.h"
#include "ui_unitmain.h"
#include "unitinfo.h"
#include "unitlib.h"
#include "unitmain.h"

namespace {
constexpr uint32_t kTimeout = camera_defaults::kCommandTimeoutMs;
}

void TForm1::btn_enumClick() {
  const DeviceWork work(FBusChanges);
  // Filling the list from code is no user's pick: it opens nothing by itself.
  const QSignalBlocker blocker(ui->cb_devices);
  ui->cb_devices->clear();
  StopCamThread();
  ui->btn_open->setText(QStringLiteral("Open"));

  const int32_t n = ls_enumdevices();
  FDevices->FillDeviceList(n);
  FDevices->FitDeviceList();
  if (n <= 0) {
    To_StatusBar(QStringLiteral("No DEVICES FOUND"));
    return;
  }
  To_StatusBar(QStringLiteral("%1 DEVICE(S) FOUND").arg(n));
  // Item 0 is selected (FillDeviceList): the first camera that may be opened.
  Open_Device();
}

void TForm1::cb_devicesChange() { Open_Device(); }

// Toggles: closes the open device, or opens the selected one.
void TForm1::Open_Device() {
  if (ui->cb_devices->count() == 0) return;
  const DeviceWork work(FBusChanges);
  // The open agrees on these with the camera.
  int32_t &PacketLength = FFormat.PacketLength;
  uint16_t &wSensorType = FFormat.wSensorType;
  uint16_t &wPixelCount = FFormat.wPixelCount;

  if (ls_currentdeviceindex() > -1) {
    StopCamThread();
    ls_closedevice();
    ui->btn_open->setText(QStringLiteral("Open"));
    To_StatusBar(QStringLiteral("USB DEVICE CLOSED"));
    // Cameras that came or went meanwhile get their table entries now.
    if (FDevices->TableStale()) FDevices->RelistDevices();
    return;
  }

  // Nothing to open: no entry selected, or only cameras this process may not open.
  const int32_t index = SelectedTableIndex();
  if (index < 0) return;
  const camera_open::PacketLengthAgreement opened = camera_open::OpenWithPacketLength(
      [index] { return ls_opendevicebyindex(index); }, PacketLength, kTimeout);
  PacketLength = opened.packetLength;
  int32_t iErr = opened.openResult;
  if (iErr == unitmain::RET_OK) {
    // The failed step to the status bar, the value used instead in a message.
    const auto showWarning = [this](const camera_open::Warning &warning) {
      To_StatusBar(QString::fromStdString(warning.failure));
      ShowMessage(QString::fromStdString(warning.fallback));
    };
    if (opened.lengthResult != unitmain::RET_OK)
      showWarning(camera_open::PacketLengthWarning(opened.lengthResult, PacketLength));

    const camera_open::SensorReading sensor = camera_open::ReadSensor(kTimeout);
    iErr = sensor.result;
    if (iErr == unitmain::RET_OK) {
      wSensorType = sensor.sensorType;
      if (sensor.pixelCount != wPixelCount) {
        wPixelCount = sensor.pixelCount;
        ResizeSeries(wPixelCount);
      }
    } else {
      showWarning(camera_open::PixelCountWarning(iErr, wPixelCount));
    }

    ReadSettings();
    LoadSpectrumFiles();
    StartCamThread(static_cast<uint32_t>(PacketLength));
    ui->btn_open->setText(QStringLiteral("Close"));
  }
  To_StatusBar(QStringLiteral("OPEN DEVICE: ") + ErrorText(iErr));
}

// The spectrum files of the camera just opened, found by its serial number.
void TForm1::LoadSpectrumFiles() {
  const int32_t index = SelectedTableIndex();
  FSpectrum->LoadSpectrumFiles(index >= 0 ? ls_getserialnumber(index) : nullptr,
                               index >= 0 ? ls_getproductname(index) : nullptr, FFormat.wSensorType);
}

void TForm1::btn_infoClick() {
  // The info window reads the library's table: its size and the entry selected.
  fminfo->DevCount = FDevices->TableCount();
  fminfo->DevIndex = SelectedTableIndex();
  fminfo->exec();
}
