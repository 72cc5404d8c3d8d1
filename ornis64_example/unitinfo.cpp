#include "unitinfo.h"

#include "camera_texts.h"
#include "ui_unitinfo.h"
#include "unitlib.h"

namespace {
constexpr uint32_t kTimeout = 1000;
const QString kUnknown = QStringLiteral("???");
}  // namespace

Tfminfo::Tfminfo(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::Tfminfo>()) {
  ui->setupUi(this);
  // A tool window whose only border icon is the system menu (with its close).
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  connect(ui->btn_close, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where Ui::Tfminfo is a complete type: the unique_ptr in the header sees only a
// forward declaration and could not delete it.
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

// Leaves out lb_libversion, which describes the library and not a camera.
void Tfminfo::ClearInfo() {
  for (QLabel *label :
       {ui->lb_vendor, ui->lb_product, ui->lb_serialno, ui->lb_mcu1version, ui->lb_mcu2version, ui->lb_pixel,
        ui->lb_sensor, ui->lb_mcu2sensor, ui->lb_mcu2packet, ui->lb_custom})
    label->setText(QStringLiteral("---"));
}

void Tfminfo::GetDeviceInfo() {
  ClearInfo();
  // With an empty list DevIndex may still be -1, so no lookup is made with it.
  if (DevCount <= 0) return;

  ui->lb_vendor->setText(QString::fromUtf8(ls_getvendorname(DevIndex)));
  ui->lb_product->setText(QString::fromUtf8(ls_getproductname(DevIndex)));
  ui->lb_serialno->setText(QString::fromUtf8(ls_getserialnumber(DevIndex)));
  ui->lb_mcu1version->setText(VersionText(ls_getmcu1version(DevIndex)));

  // The getters from here take no index and fill an output variable, which is shown only when they
  // return 0.
  uint16_t wVersion = 0;
  ui->lb_mcu2version->setText(ls_getmcu2version(&wVersion, kTimeout) == 0 ? VersionText(wVersion) : kUnknown);

  uint16_t wSensor = 0;
  uint16_t wPixel = 0;
  // Pixel count and sensor type come from one call, so both labels fail together.
  if (ls_getsensortype(&wSensor, &wPixel, kTimeout) == 0) {
    ui->lb_pixel->setText(QString::number(wPixel));
    ui->lb_sensor->setText(SensorText(wSensor));
  } else {
    ui->lb_pixel->setText(kUnknown);
    ui->lb_sensor->setText(kUnknown);
  }

  // Cleared so the second query does not start from the first one's sensor type.
  wSensor = 0;
  ui->lb_mcu2sensor->setText(ls_getmcu2sensortype(&wSensor, kTimeout) == 0 ? SensorText(wSensor) : kUnknown);

  int32_t iPacket = 0;
  ui->lb_mcu2packet->setText(
      ls_getpacketlength(&iPacket, kTimeout) == 0 ? QStringLiteral("%1 Bytes").arg(iPacket) : kUnknown);

  uint32_t dwCustom = 0;
  ui->lb_custom->setText(ls_customfirmware(&dwCustom, kTimeout) == 0 ? QString::number(dwCustom) : kUnknown);

  ui->lb_libversion->setText(VersionText(ls_libversion()));
}
