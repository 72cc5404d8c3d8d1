// unitmain: the main window TForm1. Its parts of their own: the acquisition
// thread TThCamReader (unitmain_thcamreader.h), the I2C page I2cBusPage
// (i2c_bus_page.h), the chart and spectra CurveView (curve_view.h),
// the entries of cb_devices DeviceList (device_list.h), the hot-plug reports
// BusChangeQueue (bus_changes.h) and the loss figure StreamLossWatch
// (stream_loss_watch.h).
#pragma once

#include <QMainWindow>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bus_changes.h"
#include "device_list.h"
#include "result_code.h"
#include "stream_loss_watch.h"

class QLabel;
class CurveView;
class TThCamReader;
class Tfminfo;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  // What the window uses for the camera, on the window thread only.
  struct CameraFormat {
    int32_t PacketLength = 0;  // bytes of one frame, the device's value once opened
    uint16_t wSensorType = 0;  // sensor type code read at the last open
    uint16_t wPixelCount = 0;  // pixels of the sensor; always the series' point count
  };
  const CameraFormat &Format() const { return FFormat; }
  // The running acquisition thread, or none (while no device is open).
  TThCamReader *CamThread() const { return FCamThread.get(); }

  void To_StatusBar(const QString &sTxt);
  static QString FormatSize(int32_t aSize);

  void Open_Device();
  void StartCamThread(uint32_t aBufSize);
  void StopCamThread();
  void ReadSettings();

  // The window side of the acquisition thread's hand-over: plots the first
  // `count` values (never more than the series has points) and writes the
  // rate, memory and frame panels. `sequence` counts the frames fetched
  // since the camera was opened before this one.
  void ShowFrame(const uint16_t *values, std::size_t count, uint32_t fps, uint32_t numFrames,
                 int32_t bytesAvailable, uint64_t sequence);

  // Saves the spectrum shown last, in the format the name's ending gives
  // (.csv, .jdx, .nxs); the outcome goes to the status line.
  bool SaveSpectrum(const QString &path);

  QString PanelText(int panel) const;
  Tfminfo &InfoWindow() { return *fminfo; }

 protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Main window and device workflow
  void FormCreate();
  void btn_enumClick();
  void cb_devicesChange();
  void btn_infoClick();
  void ShowMessage(const QString &text);
  void CloseDeviceForExit();

  // The library's table entry of the camera selected in cb_devices; -1: none.
  int32_t SelectedTableIndex() const { return FDevices->SelectedTableIndex(); }

  // Hot-plug
  void RegisterHotplug();
  void ApplyBusChange(int32_t event, const ornis64_device &device);
  bool OpenCameraLeft(const ornis64_device &device) const;
  // Marks the window as busy with a device while alive: bus changes wait.
  using DeviceWork = BusChangeQueue::Hold;

  // Live view
  void btn_startClick();

  // Camera controls
  void btn_exptimeClick();
  void cb_modeChange();
  void tb_gainChange();
  void tb_offsetChange();
  void cb_fullscaleChange();
  void btn_savesettingsClick();

  // Spectra, on the chart of the Camera page
  void ResizeSeries(uint16_t count);
  void LoadSpectrumFiles();

  void SetupStatusBar();
  void SetPanelText(int panel, const QString &text);

  std::unique_ptr<Ui::TForm1> ui;
  CameraFormat FFormat;
  std::unique_ptr<TThCamReader> FCamThread;
  int FThreadStops = 0;                  // StopCamThread calls under way (a stop runs queued events)
  std::array<QLabel *, 4> FPanels{};     // owned by the status bar
  StreamLossWatch FLossWatch;            // the frame panel's loss figure
  Tfminfo *fminfo = nullptr;             // owned by this window
  std::unique_ptr<CurveView> FSpectrum;  // the chart and the spectrum row
  std::unique_ptr<DeviceList> FDevices;  // the entries of cb_devices
  BusChangeQueue FBusChanges;            // the hot-plug reports, held while a device is worked on
};
