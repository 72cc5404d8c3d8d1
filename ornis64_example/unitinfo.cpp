/*
 * Each show event resets the value labels and refills them from a single camera_info::AskCamera
 * call. DevCount and DevIndex must be set before the window is shown, because the query runs
 * inside that event. Values that carry their own result code fall back one by one, so one failed
 * request leaves the others readable.
 */
#include "unitinfo.h"

#include "camera_defaults.h"
#include "camera_info.h"
#include "camera_texts.h"
#include "ui_unitinfo.h"

namespace {
// Stands for a request that failed, while the "---" of ClearInfo stands for a value not read.
const QString kUnknown = QStringLiteral("???");
}  // namespace

Tfminfo::Tfminfo(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::Tfminfo>()) {
  ui->setupUi(this);
  // A tool window whose only border icon is the system menu (with its close).
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  connect(ui->btn_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here, where Ui::Tfminfo is a complete type: unique_ptr cannot delete the
// forward-declared one in the header.
Tfminfo::~Tfminfo() = default;

QString Tfminfo::VersionText(uint16_t version) {
  return QString::fromStdString(camera_texts::VersionText(version));
}

QString Tfminfo::SensorText(uint16_t sensorType) {
  return QString::fromStdString(camera_texts::SensorText(sensorType));
}

void Tfminfo::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  GetDeviceInfo();
}

void Tfminfo::ClearInfo() {
  for (QLabel *label :
       {ui->lb_vendor, ui->lb_product, ui->lb_serialno, ui->lb_mcu1version, ui->lb_mcu2version, ui->lb_pixel,
        ui->lb_sensor, ui->lb_mcu2sensor, ui->lb_mcu2packet, ui->lb_custom})
    label->setText(QStringLiteral("---"));
}

void Tfminfo::GetDeviceInfo() {
  ClearInfo();
  // With an empty device list the dashes stay and the camera is not asked.
  if (DevCount <= 0) return;

  const camera_info::CameraInfo info = camera_info::AskCamera(DevIndex, camera_defaults::kCommandTimeoutMs);
  ui->lb_vendor->setText(QString::fromStdString(info.vendor));
  ui->lb_product->setText(QString::fromStdString(info.product));
  ui->lb_serialno->setText(QString::fromStdString(info.serial));
  ui->lb_mcu1version->setText(VersionText(info.mcu1Version));
  ui->lb_mcu2version->setText(info.mcu2Version.result == 0 ? VersionText(info.mcu2Version.value) : kUnknown);
  // Pixel count and sensor type share one result, so both are shown or both are unknown.
  if (info.sensor.result == 0) {
    ui->lb_pixel->setText(QString::number(info.sensor.pixelCount));
    ui->lb_sensor->setText(SensorText(info.sensor.sensorType));
  } else {
    ui->lb_pixel->setText(kUnknown);
    ui->lb_sensor->setText(kUnknown);
  }
  ui->lb_mcu2sensor->setText(info.mcu2Sensor.result == 0 ? SensorText(info.mcu2Sensor.value) : kUnknown);
  ui->lb_mcu2packet->setText(
      info.packetLength.result == 0 ? QStringLiteral("%1 Bytes").arg(info.packetLength.value) : kUnknown);
  ui->lb_custom->setText(info.customFirmware.result == 0 ? QString::number(info.customFirmware.value)
                                                         : kUnknown);
  ui->lb_libversion->setText(VersionText(info.libVersion));
}
