// TForm1: window frame, status bar, the acquisition thread's start and stop,
// and program end.
#include "unitmain.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>

#include "byte_count_text.h"
#include "camera_defaults.h"
#include "i2c_bus_page.h"
#include "curve_view.h"
#include "status_text_label.h"
#include "ui_unitmain.h"
#include "unitinfo.h"
#include "unitlib.h"
#include "unitmain_thcamreader.h"

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  fminfo = new Tfminfo(this);  // a child window: this window owns it
  FDevices = std::make_unique<DeviceList>(*ui->cb_devices, *ui->btn_open, *ui->btn_info);
  SetupStatusBar();
  FSpectrum = std::make_unique<CurveView>(*ui, *this);
  connect(FSpectrum.get(), &CurveView::StatusText, this, &TForm1::To_StatusBar);

  connect(ui->btn_enum, &QPushButton::clicked, this, &TForm1::btn_enumClick);
  connect(ui->cb_devices, &QComboBox::currentIndexChanged, this, &TForm1::cb_devicesChange);
  connect(ui->btn_open, &QPushButton::clicked, this, &TForm1::cb_devicesChange);
  connect(ui->btn_info, &QPushButton::clicked, this, &TForm1::btn_infoClick);
  connect(ui->btn_start, &QPushButton::clicked, this, &TForm1::btn_startClick);

  connect(ui->btn_exptime, &QPushButton::clicked, this, &TForm1::btn_exptimeClick);
  connect(ui->cb_mode, &QComboBox::currentIndexChanged, this, &TForm1::cb_modeChange);
  connect(ui->tb_gain, &QSlider::valueChanged, this, &TForm1::tb_gainChange);
  connect(ui->tb_offset, &QSlider::valueChanged, this, &TForm1::tb_offsetChange);
  connect(ui->cb_fullscale, &QComboBox::currentIndexChanged, this, &TForm1::cb_fullscaleChange);
  connect(ui->btn_savesettings, &QPushButton::clicked, this, &TForm1::btn_savesettingsClick);

  connect(ui->TabSheet1, &I2cBusPage::StatusText, this, &TForm1::To_StatusBar);

  FormCreate();
  RegisterHotplug();
}

TForm1::~TForm1() { CloseDeviceForExit(); }

void TForm1::FormCreate() {
  FFormat.wPixelCount = camera_defaults::kPixelCount;
  FFormat.PacketLength = FFormat.wPixelCount * 2;
  FFormat.wSensorType = 0;
  ls_initialize(camera_defaults::kPipeSize, FFormat.PacketLength);
  FCamThread.reset();
  ResizeSeries(FFormat.wPixelCount);
}

// The acquisition thread ends before the device closes, and both before the
// window goes: no frame is fetched from a closing device or shown in a
// destroyed window.
void TForm1::CloseDeviceForExit() {
  FBusChanges.StopListening();  // nothing reopens or relists behind the closing window
  StopCamThread();
  if (ls_currentdeviceindex() > -1) ls_closedevice();
}

// Bus changes are acted on as the queue gives them out.
void TForm1::RegisterHotplug() {
  connect(&FBusChanges, &BusChangeQueue::Changed, this, &TForm1::ApplyBusChange);
  const int32_t result = FBusChanges.Listen();
  if (result != unitmain::RET_OK) To_StatusBar(QStringLiteral("HOT-PLUG: ") + ErrorText(result));
}

void TForm1::StartCamThread(uint32_t aBufSize) {
  if (FCamThread) return;  // a running thread keeps its frame size
  FCamThread = std::make_unique<TThCamReader>();
  FCamThread->SetBufSize(aBufSize);
  // The thread waits in each hand-over until this window has shown the frame.
  connect(FCamThread.get(), &TThCamReader::FrameReady, this, &TForm1::ShowFrame,
          Qt::BlockingQueuedConnection);
  FCamThread->start();
  FSpectrum->StreamStarted();
  FLossWatch.Restart();
}

void TForm1::StopCamThread() {
  if (!FCamThread) return;
  const DeviceWork work(FBusChanges);
  // Stop runs the hand-overs to this thread while it waits, and with them
  // other queued events: a window close among them stops the thread again
  // from inside. That inner call returns once the thread has ended; only
  // the outer one lets the thread object go, which the inner wait uses.
  ++FThreadStops;
  FCamThread->Stop();
  if (--FThreadStops > 0) return;
  FCamThread.reset();
  FSpectrum->StreamStopped();  // a dark or reference under way is not taken
  SetPanelText(3, QString());  // no stream, no frame number
}

void TForm1::closeEvent(QCloseEvent *event) {
  CloseDeviceForExit();
  QMainWindow::closeEvent(event);
}

// "Info" keeps its distance to the right edge when the window widens.
void TForm1::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  constexpr int kRightMargin = 750 - 664;
  // The top panel spans the window; its own width is not laid out yet here.
  ui->btn_info->move(width() - kRightMargin, ui->btn_info->y());
}

void TForm1::SetupStatusBar() {
  const std::array<int, 4> widths{350, 100, 50, 150};
  for (std::size_t i = 0; i < FPanels.size(); ++i) {
    std::unique_ptr<QLabel> panel;
    if (i == 0)
      panel = std::make_unique<StatusTextLabel>();
    else
      panel = std::make_unique<QLabel>();
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setMinimumWidth(widths[i]);
    panel->setIndent(2);
    FPanels[i] = panel.get();
    // The message panel takes the room the figures leave; the bar takes each panel.
    ui->StatusBar1->addWidget(panel.release(), i == 0 ? 1 : 0);
  }
  FPanels[1]->setFrameStyle(QFrame::Panel | QFrame::Raised);
  SetPanelText(1, QStringLiteral("FPS: 0"));
  SetPanelText(2, QStringLiteral("MEM: 0"));
  FPanels[3]->setToolTip(LostFrameCount().ToolTip());
}

// A figure's panel keeps its width while its text fits, and grows (never
// shrinks) just enough when it does not, so no figure is cut off. A message
// too long for its panel shows its whole text as the tooltip.
void TForm1::SetPanelText(int panel, const QString &text) {
  QLabel *label = FPanels[static_cast<std::size_t>(panel)];
  label->setText(text);
  if (panel == 0) {
    label->setToolTip(text);
    return;
  }
  const int needed =
      label->fontMetrics().horizontalAdvance(text) + 2 * label->indent() + 2 * label->frameWidth() + 4;
  if (needed > label->minimumWidth()) label->setMinimumWidth(needed);
}

QString TForm1::PanelText(int panel) const { return FPanels[static_cast<std::size_t>(panel)]->text(); }

void TForm1::To_StatusBar(const QString &sTxt) { SetPanelText(0, sTxt); }

QString TForm1::FormatSize(int32_t aSize) {
  return QString::fromStdString(byte_count_text::FormatSize(aSize));
}

void TForm1::ResizeSeries(uint16_t count) { FSpectrum->ResizeSeries(count); }

bool TForm1::SaveSpectrum(const QString &path) { return FSpectrum->SaveSpectrum(path); }

void TForm1::ShowMessage(const QString &text) { QMessageBox::information(this, windowTitle(), text); }
