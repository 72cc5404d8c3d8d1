// The device list follows cameras that arrive and leave; a camera that
// leaves while open is closed without a hang or a message box; a camera
// this process may not open is listed greyed with the remedy.
#include <libusb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTimer>

#include "access_text.h"
#include "example_fixture.h"
#include "unitlib.h"
#include "unitmain_thcamreader.h"

namespace {
// Every field but the serial stays zero. The returned id is the handle for later vcam_unplug,
// vcam_plug and vcam_fail_open calls on this camera.
int AddCamera(const char *serial) {
  vcam_camera_config cfg{};
  cfg.serial = serial;
  return vcam_add_camera(&cfg);
}
}  // namespace

class Hotplug : public ExampleTest {
 protected:
  QComboBox *Devices() { return Child<QComboBox>("cb_devices"); }
  // The product name comes from index 0 whatever the serial, so the expected text holds only while
  // the cameras share one product name.
  QString Entry(const char *serial) { return QString::fromUtf8(ls_getproductname(0)) + " " + serial; }
  bool Listed(int entries) {
    return WaitFor([&] { return Devices()->count() == entries; });
  }
  // The row must exist, which is why the callers assert the entry count first. The cast relies on
  // the combo box keeping Qt's default item model.
  bool Enabled(int row) {
    auto *model = qobject_cast<QStandardItemModel *>(Devices()->model());
    return model->item(row)->isEnabled();
  }
  // Returns once a frame number is on the panel, so what follows meets a running stream. A failed
  // ASSERT_ leaves only this helper, not the test that called it.
  void OpenAndStream(const char *serial) {
    id = AddCamera(serial);
    Click("btn_enum");
    ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");
    Click("btn_start");
    ASSERT_TRUE(WaitFor([&] { return form->PanelText(3).startsWith("FRAME: "); }));
  }
  int id = -1;
};

TEST_F(Hotplug, AnArrivingCameraIsListedWithoutEnumeratingAndOpensOnRequest) {
  AddCamera("SN-NEW");
  ASSERT_TRUE(Listed(1));
  EXPECT_EQ(Status(), "USB DEVICE ARRIVED: " + Entry("SN-NEW"));
  EXPECT_EQ(Devices()->currentIndex(), 0);
  EXPECT_EQ(ls_currentdeviceindex(), -1) << "an arrival opens nothing by itself";
  EXPECT_EQ(Caption("btn_open"), "Open");

  Click("btn_open");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  EXPECT_EQ(ls_currentdeviceindex(), 0);

  // "Enum. Devices" works as before.
  Click("btn_enum");
  // Enumerating with the camera already open ends in an open camera again, and the list is rebuilt
  // rather than appended to: still one entry.
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  EXPECT_EQ(Devices()->count(), 1);
}

TEST_F(Hotplug, RemovalWhileStreamingClosesCleanlyAndTheReplugIsListed) {
  OpenAndStream("SN-GONE");
  // Built before the unplug, while the camera can still be asked for its name at index 0.
  const QString removed = "USB DEVICE REMOVED: " + Entry("SN-GONE");
  MessageBoxAnswerer boxes(*form);
  vcam_unplug(id);
  // Waits for the prefix only, so a wrong camera name fails at once in the exact comparison below
  // instead of running into the time-out.
  ASSERT_TRUE(WaitFor([&] { return Status().startsWith("USB DEVICE REMOVED"); })) << Status().toStdString();
  EXPECT_EQ(Status(), removed);
  EXPECT_FALSE(form->CamThread());
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(Caption("btn_open"), "Open");
  EXPECT_EQ(Caption("btn_start"), "Start") << "a camera that is gone does not acquire";
  EXPECT_EQ(Devices()->count(), 0);
  EXPECT_EQ(form->PanelText(1), "FPS: 0");
  EXPECT_EQ(form->PanelText(2), "MEM: 0");
  EXPECT_EQ(form->PanelText(3), "") << "no frame number without a stream";
  // The condition never holds, so the event loop runs for the full second; a plain sleep would
  // leave queued events undelivered.
  WaitFor([] { return false; }, 1);  // late reports change nothing
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("; ").toStdString();
  EXPECT_EQ(Status(), removed);

  vcam_plug(id);
  ASSERT_TRUE(Listed(1));
  Click("btn_open");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  // Start was not clicked after the replug: the thread exists from the open on, so it does not by
  // itself mean that frames are coming.
  EXPECT_TRUE(form->CamThread());
}

TEST_F(Hotplug, ACameraArrivingWhileAnotherStreamsIsListedAndOpenedAfterTheFirstCloses) {
  OpenAndStream("SN-A");
  AddCamera("SN-B");
  ASSERT_TRUE(Listed(2));
  EXPECT_EQ(Status(), "USB DEVICE ARRIVED: " + Entry("SN-B"));
  EXPECT_EQ(Devices()->currentIndex(), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 0) << "the open camera keeps streaming";
  EXPECT_TRUE(form->CamThread());

  // Qt emits the index change for a call from code too, and the window handles it before the call
  // returns. The pick only closes the first camera; opening the second takes the click below.
  Devices()->setCurrentIndex(1);  // as the user's pick
  EXPECT_EQ(Status(), "USB DEVICE CLOSED");
  EXPECT_EQ(Devices()->currentIndex(), 1);
  EXPECT_TRUE(Devices()->currentText().endsWith(" SN-B"));
  Click("btn_open");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  EXPECT_STREQ(ls_getserialnumber(ls_currentdeviceindex()), "SN-B");
}

TEST_F(Hotplug, AnotherCameraLeavingWhileOneIsOpenLeavesTheOpenOneAlone) {
  OpenAndStream("SN-A");
  const int other = AddCamera("SN-B");
  ASSERT_TRUE(Listed(2));
  vcam_unplug(other);
  ASSERT_TRUE(Listed(1));
  EXPECT_EQ(Status(), "USB DEVICE REMOVED: " + Entry("SN-B"));
  EXPECT_TRUE(Devices()->itemText(0).endsWith(" SN-A"));
  EXPECT_EQ(ls_currentdeviceindex(), 0);
  EXPECT_TRUE(form->CamThread());
  EXPECT_EQ(Caption("btn_open"), "Close");

  Click("btn_open");
  EXPECT_EQ(Status(), "USB DEVICE CLOSED");
  // Closing keeps the entry listed, so the next click can open the same camera without
  // enumerating.
  EXPECT_EQ(Devices()->count(), 1);
  Click("btn_open");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
}

TEST_F(Hotplug, ACameraThisProcessMayNotOpenIsListedGreyedWithTheRemedy) {
  const int denied = AddCamera("SN-DENIED");
  vcam_fail_open(denied, LIBUSB_ERROR_ACCESS);
  const QString hint = QString::fromStdString(access_text::AccessText(LIBUSB_ERROR_ACCESS));

  Click("btn_enum");
  // The greyed entry is listed but does not count as a device found.
  EXPECT_EQ(Status(), "No DEVICES FOUND");
  ASSERT_EQ(Devices()->count(), 1);
  EXPECT_TRUE(Devices()->itemText(0).endsWith(": " + hint)) << Devices()->itemText(0).toStdString();
  EXPECT_FALSE(Enabled(0));
  EXPECT_EQ(Devices()->currentIndex(), 0) << "the remedy is in view";
  Click("btn_open");
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(Status(), "No DEVICES FOUND");

  // Beside a camera that may be opened, it comes after it and the open one is the first.
  AddCamera("SN-OK");
  // The status still read "No DEVICES FOUND" just above, so this prefix can only come from the new
  // arrival.
  ASSERT_TRUE(WaitFor([&] { return Status().startsWith("USB DEVICE ARRIVED"); }));
  Click("btn_enum");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  ASSERT_EQ(Devices()->count(), 2);
  EXPECT_EQ(Devices()->itemText(0), Entry("SN-OK"));
  EXPECT_TRUE(Enabled(0));
  EXPECT_TRUE(Devices()->itemText(1).endsWith(": " + hint));
  EXPECT_FALSE(Enabled(1));
  EXPECT_STREQ(ls_getserialnumber(ls_currentdeviceindex()), "SN-OK");
}

// The open's message box runs queued events; a removal reported meanwhile is
// handled once the open has finished, not in the middle of it.
TEST_F(Hotplug, ARemovalDuringAnOpenIsHandledAfterTheOpen) {
  id = AddCamera("SN-BOX");
  ASSERT_TRUE(Listed(1));
  const QString removed = "USB DEVICE REMOVED: " + Entry("SN-BOX");
  vcam_force_reply(id, 0xC0, 0x20, nullptr, LIBUSB_ERROR_TIMEOUT);  // the packet length: a box
  QStringList boxes;
  QElapsedTimer sinceUnplug;
  QTimer answerer;
  // Click() does not return while a box is up, so the answer has to come from a timer that fires
  // inside the box's own event loop.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // The timer is invalid until started, so only the first box unplugs the camera. That box stays
    // up for 500 ms, about 50 ticks; a second one finds the time already past and is closed at its
    // first tick.
    if (!sinceUnplug.isValid()) {
      vcam_unplug(id);
      sinceUnplug.start();
    }
    if (sinceUnplug.elapsed() < 500) return;  // the report arrives while the box is up
    boxes << box->text();
    box->done(QMessageBox::Ok);
  });
  answerer.start(10);

  Click("btn_open");
  ASSERT_TRUE(WaitFor([&] { return Status() == removed; })) << Status().toStdString();
  EXPECT_EQ(Caption("btn_open"), "Open");
  EXPECT_FALSE(form->CamThread());
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_EQ(Devices()->count(), 0);
  // The open's own two reports, one box each, and no more.
  EXPECT_EQ(boxes.size(), 2) << boxes.join("; ").toStdString();
}
