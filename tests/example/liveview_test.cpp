// The acquisition thread, its hand-over to the window and the Start/Stop button.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include "example_fixture.h"
#include "unitlib.h"
#include "unitmain_thcamreader.h"

namespace {
bool AnyPointAbove(QLineSeries *series, qsizetype first, qsizetype last) {
  for (qsizetype i = first; i < last && i < series->count(); ++i)
    if (series->at(i).y() > 0) return true;
  return false;
}
}  // namespace

class LiveView : public ExampleTest {
 protected:
  // Opens one camera whose frames are `packetLength` bytes (0: its own).
  void OpenCamera(int packetLength = -1) {
    id = vcam_add_camera(nullptr);
    if (packetLength >= 0) vcam_set_register(id, 253, static_cast<uint32_t>(packetLength));
    Click("btn_enum");
    ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  }
  int id = -1;
};

TEST_F(LiveView, StartAndStopSwitchTheDeviceAndTheCaption) {
  OpenCamera();
  EXPECT_EQ(Caption("btn_start"), "Start");
  Click("btn_start");
  EXPECT_EQ(Caption("btn_start"), "Stop");
  EXPECT_EQ(vcam_get_register(id, 2), 1u);
  Click("btn_start");
  EXPECT_EQ(Caption("btn_start"), "Start");
  EXPECT_EQ(vcam_get_register(id, 2), 0u);
}

TEST_F(LiveView, StartWithoutADeviceReportsTheStateQuery) {
  Click("btn_start");
  EXPECT_EQ(Status(), "GET STATE: " + ResultText(KT_ERR_USB_INVALID_HANDLE));
  EXPECT_EQ(Caption("btn_start"), "Start");
}

TEST_F(LiveView, FramesArePlottedWithRateAndFifoFill) {
  OpenCamera();
  Click("btn_start");
  const QRegularExpression rate(QStringLiteral("^FPS: (\\d+) \\((\\d+)\\)$"));
  // The thread's own count fills after a full second of frames.
  ASSERT_TRUE(WaitFor([&] {
    const auto m = rate.match(form->PanelText(1));
    return m.hasMatch() && m.captured(2).toUInt() > 0;
  })) << form->PanelText(1).toStdString();
  EXPECT_TRUE(AnyPointAbove(Series(), 0, 2048));
  EXPECT_EQ(Series()->count(), 2048);
  EXPECT_TRUE(form->PanelText(2).startsWith("MEM: ")) << form->PanelText(2).toStdString();

  // The number of the frame shown counts every frame fetched since the open;
  // a clean stream has lost none.
  const QRegularExpression frame(QStringLiteral("^FRAME: (\\d+)  LOST: 0$"));
  const auto first = frame.match(form->PanelText(3));
  ASSERT_TRUE(first.hasMatch()) << form->PanelText(3).toStdString();
  EXPECT_GE(first.captured(1).toULongLong(), rate.match(form->PanelText(1)).captured(2).toULongLong() - 1);
  ASSERT_TRUE(WaitFor([&] {
    const auto m = frame.match(form->PanelText(3));
    return m.hasMatch() && m.captured(1).toULongLong() > first.captured(1).toULongLong();
  })) << form->PanelText(3).toStdString();

  // A running thread keeps its frame size.
  form->StartCamThread(100);
  EXPECT_EQ(form->CamThread()->BufSize(), 4096u);
}

TEST_F(LiveView, StopRunsAPendingHandOverAndReturns) {
  OpenCamera();
  Click("btn_start");
  // No events run here, so the thread's first hand-over stays pending.
  QThread::msleep(1000);
  ASSERT_EQ(form->PanelText(1), "FPS: 0");

  QElapsedTimer timer;
  timer.start();
  form->StopCamThread();
  EXPECT_FALSE(form->CamThread());
  EXPECT_LT(timer.elapsed(), 10000) << "a stop must not hang";
  EXPECT_NE(form->PanelText(1), "FPS: 0") << "the pending hand-over ran during the stop";

  form->StopCamThread();  // none running: nothing happens
}

// A window closed while a stop waits for the thread: the close's own stop
// runs inside the first one, and neither may free the thread under the
// other (the sanitizer build catches a use after free).
TEST_F(LiveView, AWindowClosedDuringAStopStopsTheThreadOnce) {
  OpenCamera();
  Click("btn_start");
  QThread::msleep(300);  // a hand-over is pending, so the stop runs events
  QCoreApplication::postEvent(form.get(), new QCloseEvent);
  form->StopCamThread();
  EXPECT_FALSE(form->CamThread());
  EXPECT_EQ(ls_currentdeviceindex(), -1) << "the close closed the device after the thread had ended";
}

TEST_F(LiveView, OneShotReturnsTheButtonToStartAfterItsFrame) {
  OpenCamera();
  Child<QComboBox>("cb_mode")->setCurrentIndex(0);
  ASSERT_EQ(Status(), "SET MODE: SUCCESS");
  Click("btn_start");
  EXPECT_EQ(Caption("btn_start"), "Stop");
  EXPECT_TRUE(WaitFor([&] { return Caption("btn_start") == "Start"; }));
  EXPECT_TRUE(AnyPointAbove(Series(), 0, 2048));
}

// Frame sizes the camera may report that do not match the series: the whole
// frame always fits the buffer, and no more values are plotted than there
// are points (the sanitizer build catches any stray write).
TEST_F(LiveView, AnOddFrameSizeFitsTheBuffer) {
  OpenCamera(4097);
  EXPECT_EQ(form->CamThread()->BufSize(), 4097u);
  Click("btn_start");
  EXPECT_TRUE(WaitFor([&] { return AnyPointAbove(Series(), 2000, 2048); }));
}

TEST_F(LiveView, AFrameLongerThanTheSeriesPlotsOnlyItsPoints) {
  OpenCamera(8192);
  Click("btn_start");
  EXPECT_TRUE(WaitFor([&] { return AnyPointAbove(Series(), 2000, 2048); }));
  EXPECT_EQ(Series()->count(), 2048);
}

TEST_F(LiveView, AFrameSizeOfZeroFetchesNothing) {
  OpenCamera(0);
  EXPECT_EQ(form->Format().PacketLength, 0);
  Click("btn_start");
  WaitFor([] { return false; }, 1);
  EXPECT_EQ(form->PanelText(1), "FPS: 0");
  EXPECT_FALSE(AnyPointAbove(Series(), 0, 2048));
  Click("btn_open");
  EXPECT_EQ(Status(), "USB DEVICE CLOSED");
}

// The loss figure of the frame panel: dropped transfers since the
// acquisition started, and the camera's own report of frames it dropped.
class LossCount : public LiveView {
 protected:
  QString Lost() { return form->PanelText(3).section(QStringLiteral("  "), 1); }
  static int DropReportRequests() {
    int n = 0;
    for (const auto &e : ControlLog()) n += e.b_request == 0x51 && (e.bm_request_type & 0x80) != 0;
    return n;
  }
};

TEST_F(LossCount, DroppedTransfersCountFromEachStart) {
  OpenCamera();
  const struct {
    int fault;
    int count;
    const char *lost;
  } cases[] = {
      {VCAM_BULK_SHORT, 3, "LOST: 3"},
      {VCAM_BULK_OVERFLOW, 2, "LOST: 2"},
      {VCAM_BULK_IO, 1, "LOST: 1"},
  };
  for (const auto &c : cases) {
    vcam_bulk_fault(id, c.fault, 5, c.count);
    Click("btn_start");  // each start counts from 0 again
    ASSERT_EQ(Caption("btn_start"), "Stop");
    EXPECT_TRUE(WaitFor([&] { return Lost() == c.lost; })) << c.lost << ": " << Lost().toStdString();
    // Frames after the faults arrive whole and add nothing.
    const quint64 frame = form->PanelText(3).section(' ', 1, 1).toULongLong();
    ASSERT_TRUE(WaitFor([&] { return form->PanelText(3).section(' ', 1, 1).toULongLong() > frame + 5; }));
    EXPECT_EQ(Lost(), c.lost);
    Click("btn_start");
    ASSERT_EQ(Caption("btn_start"), "Start");
  }
}

TEST_F(LossCount, TheCameraAsksAtMostOnceASecondAndOnlyWhileFramesCome) {
  OpenCamera();
  vcam_log_clear();
  Click("btn_start");
  QElapsedTimer running;
  running.start();
  WaitFor([] { return false; }, 3);
  EXPECT_EQ(Lost(), "LOST: 0") << "a clean stream loses nothing";
  const int asked = DropReportRequests();
  EXPECT_GE(asked, 1);
  EXPECT_LE(asked, running.elapsed() / 1000);
  Click("btn_start");
  WaitFor([] { return false; }, 1);  // the last frames in flight
  vcam_log_clear();
  WaitFor([] { return false; }, 2);
  EXPECT_EQ(DropReportRequests(), 0) << "a stopped camera is not asked";
}

// A camera that makes frames faster than the bus takes them drops frames in
// its own buffer: every transfer arrives whole, only its report tells.
TEST_F(LossCount, FramesTheCameraDroppedMakeTheCountALowerBound) {
  OpenCamera();
  vcam_set_device_buffer(id, 4096);
  vcam_set_register(id, 3, 100);
  vcam_set_readout_us(id, 100);
  vcam_set_bus_rate(400000);
  Click("btn_start");
  EXPECT_TRUE(WaitFor([&] { return Lost() == "LOST: 0+"; })) << Lost().toStdString();
  EXPECT_GT(vcam_frames_dropped(id), 0u);
  EXPECT_TRUE(form->findChild<QLabel *>("StatusPanel3")->toolTip().contains("how many it does not say"));
}
