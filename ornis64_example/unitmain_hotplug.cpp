// TForm1: the device list follows cameras that arrive and leave, as
// BusChangeQueue gives them out; a camera that leaves while open is closed.
#include "ui_unitmain.h"
#include "unitlib.h"
#include "unitmain.h"

bool TForm1::OpenCameraLeft(const ornis64_device &device) const {
  const int32_t openIndex = ls_currentdeviceindex();
  if (openIndex < 0) return false;
  const int32_t busAddress = FDevices->BusAddressOfTableEntry(openIndex);
  if (busAddress >= 0) return busAddress == camera_list::BusAddressOf(device);
  // Where the open camera is on the bus is not known: it has left when the
  // bus listing no longer shows this process's one open camera.
  for (const ornis64_device &record : camera_list::BusCameras())
    if (record.is_open != 0) return false;
  return true;
}

void TForm1::ApplyBusChange(int32_t event, const ornis64_device &device) {
  const int row = FDevices->FindListRow(camera_list::BusAddressOf(device));
  if (event == ORNIS64_HOTPLUG_ARRIVED) {
    if (row >= 0) return;  // listed already
    const camera_list::ListedCamera camera = camera_list::CameraOfRecord(device);
    if (ls_currentdeviceindex() > -1) {
      // Enumerating would close the open camera.
      FDevices->AddWhileOpen(camera);
    } else {
      FDevices->RelistDevices();
    }
    To_StatusBar(QStringLiteral("USB DEVICE ARRIVED: ") + QString::fromStdString(camera.text));
    return;
  }

  if (row < 0 && ls_currentdeviceindex() < 0) return;  // never listed
  const QString text = QString::fromStdString(camera_list::CameraOfRecord(device).text);
  if (OpenCameraLeft(device)) {
    // The open camera is gone: the thread ends before the device closes,
    // and the controls show what they show before any open.
    StopCamThread();
    ls_closedevice();
    ui->btn_open->setText(QStringLiteral("Open"));
    ui->btn_start->setText(QStringLiteral("Start"));
    SetPanelText(1, QStringLiteral("FPS: 0"));
    SetPanelText(2, QStringLiteral("MEM: 0"));
  }
  if (ls_currentdeviceindex() > -1) {
    if (row < 0) return;  // another camera, never listed
    FDevices->RemoveWhileOpen(row);
  } else {
    FDevices->RelistDevices();
  }
  To_StatusBar(QStringLiteral("USB DEVICE REMOVED: ") + text);
}
