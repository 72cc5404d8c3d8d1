// unitinfo: the info window Tfminfo, which shows who and what the selected
// camera is. Every showing reads all values afresh through the library.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

namespace Ui {
class Tfminfo;
}

class Tfminfo : public QDialog {
  Q_OBJECT

 public:
  explicit Tfminfo(QWidget *parent = nullptr);
  ~Tfminfo() override;

  // Set by the main window before showing: entries of its device list and
  // the selected one, which is also the device's index in the library's table.
  int32_t DevCount = 0;
  int32_t DevIndex = -1;

  void GetDeviceInfo();
  void ClearInfo();

  // "01.01" for the version word 0x0101.
  static QString VersionText(uint16_t version);
  // "0x1000 (ILX554B)" for the sensor type 0x1000.
  static QString SensorText(uint16_t sensorType);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  std::unique_ptr<Ui::Tfminfo> ui;
};
