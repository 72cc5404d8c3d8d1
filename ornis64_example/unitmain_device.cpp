// TForm1: enumerate, list, open (agreeing on packet length and pixel count),
// close, and the info window.
#include <QSignalBlocker>

#include <algorithm>

#include "ui_unitmain.h"
#include "unitinfo.h"
#include "unitlib.h"
#include "unitmain.h"

namespace {
constexpr uint32_t kTimeout = 1000;
}

void TForm1::btn_enumClick() {
  // Filling the list from code is no user's pick: it opens nothing by itself.
  const QSignalBlocker blocker(ui->cb_devices);
  ui->cb_devices->clear();
  StopCamThread();
  ui->btn_open->setText(QStringLiteral("Open"));

  const int32_t n = ls_enumdevices();
  if (n <= 0) {
    To_StatusBar(QStringLiteral("No DEVICES FOUND"));
    return;
  }
  To_StatusBar(QStringLiteral("%1 DEVICE(S) FOUND").arg(n));
  for (int32_t i = 0; i < n; ++i)
    ui->cb_devices->addItem(QString::fromUtf8(ls_getproductname(i)) + QLatin1Char(' ') +
                            QString::fromUtf8(ls_getserialnumber(i)));
  ui->cb_devices->setCurrentIndex(0);
  FitDeviceList();
  Open_Device();
}

// Product name and serial number often need more than the list's 221
// pixels: the list widens as far as its longest entry needs, and "Open"
// keeps its distance to it, as long as both stay left of "Info".
void TForm1::FitDeviceList() {
  constexpr int kListWidth = 221;
  constexpr int kGapToOpen = 368 - (136 + 221);
  QComboBox *list = ui->cb_devices;
  const int room = ui->btn_info->x() - kGapToOpen - ui->btn_open->width() - kGapToOpen - list->x();
  const int width = std::clamp(list->sizeHint().width(), kListWidth, std::max(kListWidth, room));
  list->resize(width, list->height());
  ui->btn_open->move(list->x() + width + kGapToOpen, ui->btn_open->y());
}

void TForm1::cb_devicesChange() { Open_Device(); }

// Toggles: closes the open device, or opens the selected one.
void TForm1::Open_Device() {
  int32_t tmp_packetlength = 0;
  uint16_t tmp_pixel = 0;
  uint16_t tmp_sensor = 0;

  if (ui->cb_devices->count() == 0) return;

  if (ls_currentdeviceindex() > -1) {
    StopCamThread();
    ls_closedevice();
    ui->btn_open->setText(QStringLiteral("Open"));
    To_StatusBar(QStringLiteral("USB DEVICE CLOSED"));
    return;
  }

  int32_t iErr = ls_opendevicebyindex(ui->cb_devices->currentIndex());
  if (iErr == unitmain::RET_OK) {
    iErr = ls_getpacketlength(&tmp_packetlength, kTimeout);
    if (iErr == unitmain::RET_OK && tmp_packetlength != PacketLength) {
      // The library reads whole frames only with the camera's own length,
      // which takes effect at the next open.
      PacketLength = tmp_packetlength;
      ls_closedevice();
      ls_setpacketlength(PacketLength);
      iErr = ls_opendevicebyindex(ui->cb_devices->currentIndex());
      if (iErr != unitmain::RET_OK) {
        To_StatusBar(QStringLiteral("OPEN DEVICE: ") + ErrorText(iErr));
        return;
      }
    } else if (iErr != unitmain::RET_OK) {
      To_StatusBar(QStringLiteral("GET PACKELENGTH: ") + ErrorText(iErr));
      ShowMessage(QStringLiteral("Unable to read Packetlength; value of (%1) Bytes will be used!")
                      .arg(PacketLength));
    }

    iErr = ls_getsensortype(&tmp_sensor, &tmp_pixel, kTimeout);
    if (iErr == unitmain::RET_OK) {
      wSensorType = tmp_sensor;
      if (tmp_pixel != wPixelCount) {
        wPixelCount = tmp_pixel;
        ResizeSeries(wPixelCount);
      }
    } else {
      To_StatusBar(QStringLiteral("GET SENSORTYPE: ") + ErrorText(iErr));
      ShowMessage(QStringLiteral("Unable to read PixelCount; Value of (%1) Pixel will be used!")
                      .arg(wPixelCount));
    }

    ReadSettings();
    StartCamThread(static_cast<uint32_t>(PacketLength));
    ui->btn_open->setText(QStringLiteral("Close"));
  }
  To_StatusBar(QStringLiteral("OPEN DEVICE: ") + ErrorText(iErr));
}

void TForm1::btn_infoClick() {
  fminfo->DevCount = ui->cb_devices->count();
  fminfo->DevIndex = ui->cb_devices->currentIndex();
  fminfo->exec();
}
