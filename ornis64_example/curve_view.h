// CurveView: the chart of the Camera page and the spectrum row under it.
// Each frame shown is plotted as counts, dark-subtracted counts,
// transmittance or absorbance, over pixels or (with a calibration of the
// open camera) wavelength. Dark and reference frames are the mean of frames
// of the running camera, stored by its serial number and settings; the
// spectrum shown can be saved. The outcome of each action is handed out as a
// status text.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "calibration_store.h"
#include "corrections.h"
#include "curve_files.h"
#include "frame_corrections.h"
#include "frame_mean.h"

class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QWidget;

namespace Ui {
class TForm1;
}

class CurveView : public QObject {
  Q_OBJECT

 public:
  // Works on the chart and the spectrum controls of `form`, the layout of
  // the main window `window` (the parent of its file dialog).
  CurveView(Ui::TForm1 &form, QWidget &window);
  ~CurveView() override;

  // Frames a dark or a reference is the mean of.
  static constexpr int kCorrectionFrames = 10;

  // The series holds exactly `count` points, point i at x = i, all at y = 0.
  void ResizeSeries(uint16_t count);
  // Right after an open, with the open camera's serial number and product
  // name (none: not known) and its sensor type.
  void LoadSpectrumFiles(const char *serial, const char *product, uint16_t sensorType);
  // The settings in effect on the camera, as read at an open: the next
  // LoadSpectrumFiles finds the dark and reference for them.
  void SetFrameSettings(const spectra::FrameSettings &settings);
  const spectra::FrameSettings &Settings() const { return FFrameSettings; }
  // The settings in effect changed, set with success.
  void SettingsChanged(const spectra::FrameSettings &settings);
  // The acquisition thread started, or stopped (a mean being taken is dropped).
  void StreamStarted();
  void StreamStopped();

  // The window side of each frame hand-over: values of a frame that is
  // shorter than the series leave the other points as they were.
  void PlotSpectrum(const uint16_t *values, std::size_t count);
  // Saves the spectrum shown last, in the format the name's ending gives
  // (.csv, .jdx, .nxs); the outcome goes to the status text.
  bool SaveSpectrum(const QString &path);

 signals:
  void StatusText(const QString &text);

 private:
  void SetupChart();
  void SetupSpectrum();
  void UpdateAxisTicks();
  void SetAxisRange(QValueAxis &axis, double min, double max);
  std::size_t PixelCount() const { return static_cast<std::size_t>(FPoints.size()); }

  void btn_darkClick();
  void btn_referenceClick();
  void cb_quantityChange();
  void chk_nmClick();
  void btn_savespectrumClick();
  void TakeCorrection(spectra::FrameKind kind);
  void CollectCorrection(std::span<const uint16_t> frame);
  void RefreshCorrections(bool report);
  void ApplyAxes();
  void ShowSpectrumState(std::size_t saturated, std::size_t undefined);
  spectra::Quantity AskedQuantity() const;
  bool WavelengthAxis() const;

  Ui::TForm1 &ui;
  QWidget &FWindow;
  QLineSeries *Chart1LineSeries1 = nullptr;    // owned by the chart
  QValueAxis *FAxisX = nullptr;                // owned by the chart
  QValueAxis *FAxisY = nullptr;                // owned by the chart
  QList<QPointF> FPoints;                      // the series' points, reused per frame
  QScatterSeries *FSaturatedSeries = nullptr;  // owned by the chart
  QList<QPointF> FSaturatedPoints;

  std::string FSerial;                                 // of the open camera
  std::string FProduct;                                // of the open camera
  uint16_t FSensorType = 0;                            // of the open camera
  bool FStreaming = false;                             // the acquisition thread runs
  spectra::FrameSettings FFrameSettings{10000, 0, 0};  // in effect on the camera
  std::optional<spectra::Calibration> FCalibration;    // of the open camera
  spectrum::Correction FDark;                          // for FFrameSettings
  spectrum::Correction FReference;                     // for FFrameSettings
  spectra::Quantity FShownQuantity = spectra::Quantity::kCounts;
  std::unique_ptr<FrameMean> FMean;  // a dark or reference being taken
  spectra::FrameKind FMeanKind = spectra::FrameKind::kDark;
  spectra::FrameSettings FMeanSettings;
  spectrum::SavedSpectrum FShown;  // the spectrum shown last, as far as the frame gives it
};
