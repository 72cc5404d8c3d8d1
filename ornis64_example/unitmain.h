// unitmain: the main window TForm1. The acquisition thread TThCamReader is
// in unitmain_thcamreader.h, the I2C page I2cBusPage in i2c_bus_page.h.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus_changes.h"
#include "calibration_store.h"
#include "camera_list.h"
#include "corrections.h"
#include "frame_mean.h"
#include "lost_frames.h"
#include "frame_corrections.h"
#include "curve_files.h"
#include "result_code.h"

class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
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
  // Frames a dark or a reference is the mean of.
  static constexpr int kCorrectionFrames = 10;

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
  void FitDeviceList();
  void ShowMessage(const QString &text);
  void CloseDeviceForExit();

  // Device list
  void FillDeviceList(int32_t tableCount);
  void AddListEntry(const camera_list::ListedCamera &camera);
  void RelistDevices();
  int FindListRow(int32_t busAddress) const;
  int32_t TableIndexOfRow(int row) const;
  int32_t BusAddressOfTableEntry(int32_t tableIndex) const;  // -1: not listed or not known
  int32_t SelectedTableIndex() const;

  // Hot-plug
  void RegisterHotplug();
  void ApplyBusChange(int32_t event, const ornis64_device &device);
  bool OpenCameraLeft(const ornis64_device &device) const;
  // Marks the window as busy with a device while alive: bus changes wait.
  using DeviceWork = BusChangeQueue::Hold;

  // Live view
  void btn_startClick();
  void SetupChart();
  void ResizeSeries(uint16_t count);
  void UpdateAxisTicks();
  void SetAxisRange(QValueAxis &axis, double min, double max);
  void RestartLossCount();
  void UpdateLossCount();

  // Camera controls
  void btn_exptimeClick();
  void cb_modeChange();
  void tb_gainChange();
  void tb_offsetChange();
  void cb_fullscaleChange();
  void btn_savesettingsClick();

  // Spectra: dark and reference, quantity, wavelength axis, saving
  void btn_darkClick();
  void btn_referenceClick();
  void cb_quantityChange();
  void chk_nmClick();
  void btn_savespectrumClick();
  void SetupSpectrum();
  void LoadSpectrumFiles();
  void SettingsChanged(const spectra::FrameSettings &settings);
  void TakeCorrection(spectra::FrameKind kind);
  void CollectCorrection(std::span<const uint16_t> frame);
  void RefreshCorrections(bool report);
  void ApplyAxes();
  void PlotSpectrum(const uint16_t *values, std::size_t count);
  void ShowSpectrumState(std::size_t saturated, std::size_t undefined);
  spectra::Quantity AskedQuantity() const;
  bool WavelengthAxis() const;

  void SetupStatusBar();
  void SetPanelText(int panel, const QString &text);

  std::unique_ptr<Ui::TForm1> ui;
  CameraFormat FFormat;
  std::unique_ptr<TThCamReader> FCamThread;
  std::array<QLabel *, 4> FPanels{};         // owned by the status bar
  QLineSeries *Chart1LineSeries1 = nullptr;  // owned by the chart
  QValueAxis *FAxisX = nullptr;              // owned by the chart
  QValueAxis *FAxisY = nullptr;              // owned by the chart
  QList<QPointF> FPoints;                    // the series' points, reused per frame
  LostFrameCount FLost;                      // frames lost since the acquisition started
  QElapsedTimer FDropCheck;                  // since the camera's drop report was last asked
  Tfminfo *fminfo = nullptr;                 // owned by this window

  // Spectra
  QScatterSeries *FSaturatedSeries = nullptr;  // owned by the chart
  QList<QPointF> FSaturatedPoints;
  std::string FSerial;                                 // of the open camera
  std::string FProduct;                                // of the open camera
  spectra::FrameSettings FFrameSettings{10000, 0, 0};  // in effect on the camera
  std::optional<spectra::Calibration> FCalibration;    // of the open camera
  spectrum::Correction FDark;                          // for FFrameSettings
  spectrum::Correction FReference;                     // for FFrameSettings
  spectra::Quantity FShownQuantity = spectra::Quantity::kCounts;
  std::unique_ptr<FrameMean> FMean;  // a dark or reference being taken
  spectra::FrameKind FMeanKind = spectra::FrameKind::kDark;
  spectra::FrameSettings FMeanSettings;
  spectrum::SavedSpectrum FShown;  // the spectrum shown last, as far as the frame gives it

  BusChangeQueue FBusChanges;
  int32_t FTableCount = 0;   // entries of the library's table at the last enumeration
  bool FTableStale = false;  // the bus changed while a camera was open
};
