// unitmain: the main window TForm1, its globals and constants. The
// acquisition thread TThCamReader is in unitmain_thcamreader.h.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointF>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class QLabel;
class QLineSeries;
class QValueAxis;
class TThCamReader;
class Tfminfo;

namespace Ui {
class TForm1;
}

// The library's FIFO size (M is 1,024,000, 1000 x 1024) and the result code
// of a call that succeeded.
namespace unitmain {
inline constexpr int32_t _2M = 2048000;
inline constexpr int8_t RET_OK = 0;
}  // namespace unitmain

// Globals of the window unit, used on the window thread only.
extern int32_t PipeSize;                         // bytes of the library's frame FIFO
extern int32_t PacketLength;                     // bytes of one frame, the device's value once opened
extern uint16_t wSensorType;                     // sensor type code read at the last open
extern uint16_t wPixelCount;                     // pixels of the sensor; always the series' point count
extern std::unique_ptr<TThCamReader> CamThread;  // running acquisition thread or none

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget *parent = nullptr);
  ~TForm1() override;

  void To_StatusBar(const QString &sTxt);
  static QString FormatSize(int32_t aSize);

  void Open_Device();
  void StartCamThread(uint32_t aBufSize);
  void StopCamThread();
  void ReadSettings();

  // The window side of the acquisition thread's hand-over: plots the first
  // `count` values (never more than the series has points) and writes the
  // rate and memory panels.
  void ShowFrame(const uint16_t *values, std::size_t count, uint32_t fps, uint32_t numFrames,
                 int32_t bytesAvailable);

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

  // Live view
  void btn_startClick();
  void SetupChart();
  void ResizeSeries(uint16_t count);
  void UpdateAxisTicks();

  // Camera controls
  void btn_exptimeClick();
  void cb_modeChange();
  void tb_gainChange();
  void tb_offsetChange();
  void cb_fullscaleChange();
  void btn_savesettingsClick();

  // I2C page
  void btn_i2cwriteClick();
  void btn_i2creadClick();
  void btn_geti2cstatClick();
  void btn_getsclClick();
  void btn_setsclClick();
  void btn_clearClick();
  void SetI2cStateCaption(const QString &text);
  void ShowInputError(const QString &text);

  void SetupStatusBar();
  void SetPanelText(int panel, const QString &text);

  std::unique_ptr<Ui::TForm1> ui;
  std::array<QLabel *, 3> FPanels{};         // owned by the status bar
  QLineSeries *Chart1LineSeries1 = nullptr;  // owned by the chart
  QValueAxis *FAxisX = nullptr;              // owned by the chart
  QValueAxis *FAxisY = nullptr;              // owned by the chart
  QList<QPointF> FPoints;                    // the series' points, reused per frame
  Tfminfo *fminfo = nullptr;                 // owned by this window
};

// Text of a library result code, copied at once.
QString ErrorText(int32_t code);
