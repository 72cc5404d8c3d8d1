// Enumerate, list, open with the packet-length and pixel-count agreement,
// close, and the window's end.
#include <libusb.h>

#include "example_fixture.h"
#include "unitlib.h"
#include "unitmain_thcamreader.h"

namespace {
// Arguments left out pass the same zero and null that an untouched configuration holds.
int AddCamera(uint16_t pixels = 0, const char *serial = nullptr) {
  vcam_camera_config cfg{};
  cfg.pixel_count = pixels;
  cfg.serial = serial;
  return vcam_add_camera(&cfg);
}
}  // namespace

using DeviceWorkflow = ExampleTest;

TEST_F(DeviceWorkflow, EnumerateWithoutCamerasListsNothingAndOpenDoesNothing) {
  Click("btn_enum");
  EXPECT_EQ(Status(), "No DEVICES FOUND");
  EXPECT_EQ(Child<QComboBox>("cb_devices")->count(), 0);
  EXPECT_EQ(Caption("btn_open"), "Open");

  // A marker text: if Open did anything with an empty list, it would replace it.
  form->To_StatusBar("unchanged");
  Click("btn_open");
  EXPECT_EQ(Status(), "unchanged");
  EXPECT_EQ(ls_currentdeviceindex(), -1);
}

TEST_F(DeviceWorkflow, EnumerateOneCameraOpensIt) {
  AddCamera(0, "SN-0001");
  Click("btn_enum");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  auto *devices = Child<QComboBox>("cb_devices");
  ASSERT_EQ(devices->count(), 1);
  // An entry is the product name, a blank and the serial number, which tells two cameras of the
  // same model apart.
  EXPECT_EQ(devices->itemText(0), QString::fromUtf8(ls_getproductname(0)) + " SN-0001");
  EXPECT_EQ(Caption("btn_open"), "Close");
  EXPECT_EQ(ls_currentdeviceindex(), 0);
  // The thread runs from the open on, before Start is pressed.
  EXPECT_TRUE(form->CamThread());

  Click("btn_open");
  EXPECT_EQ(Status(), "USB DEVICE CLOSED");
  EXPECT_EQ(Caption("btn_open"), "Open");
  EXPECT_EQ(ls_currentdeviceindex(), -1);
  EXPECT_FALSE(form->CamThread()) << "the thread ends before the device closes";
}

TEST_F(DeviceWorkflow, TwoCamerasPickingTheSecondClosesAndOpenOpensIt) {
  AddCamera(0, "SN-A");
  AddCamera(0, "SN-B");
  Click("btn_enum");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  auto *devices = Child<QComboBox>("cb_devices");
  ASSERT_EQ(devices->count(), 2);
  EXPECT_TRUE(devices->itemText(1).endsWith(" SN-B"));
  EXPECT_EQ(ls_currentdeviceindex(), 0);

  // Setting the index sends the same change signal as a pick by hand. The pick only closes the
  // open camera; the new one waits for Open.
  devices->setCurrentIndex(1);  // as the user's pick
  EXPECT_EQ(Status(), "USB DEVICE CLOSED");
  EXPECT_EQ(ls_currentdeviceindex(), -1);

  Click("btn_open");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  EXPECT_EQ(ls_currentdeviceindex(), 1);

  // Enumerating again while acquiring: stop, rebuild the list, open entry 0.
  Click("btn_enum");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  EXPECT_EQ(devices->count(), 2);
  // The rebuilt list does not keep the earlier pick: camera 1 was open, and entry 0 is afterwards.
  EXPECT_EQ(devices->currentIndex(), 0);
  EXPECT_EQ(ls_currentdeviceindex(), 0);
}

TEST_F(DeviceWorkflow, TheCamerasPacketLengthAndPixelCountAreAdopted) {
  AddCamera(3648);
  Click("btn_enum");
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  // A pixel takes 2 bytes, so 3648 pixels make a packet of 7296. Format, series and thread buffer
  // must all follow, or frames would be cut or misaligned.
  EXPECT_EQ(form->Format().PacketLength, 7296);
  EXPECT_EQ(form->Format().wPixelCount, 3648);
  EXPECT_EQ(form->Format().wSensorType, 0x1000);
  ASSERT_EQ(Series()->count(), 3648);
  EXPECT_EQ(Series()->at(3647).x(), 3647);
  EXPECT_EQ(form->CamThread()->BufSize(), 7296u);

  // Re-opened with the new length, the library delivers whole frames, so
  // pixels beyond the first 2048 are plotted too.
  Click("btn_start");
  // Pixel 3000 lies beyond the 4096 bytes, or 2048 pixels, that the program starts with, so it
  // gets a value only if the new length is in use.
  ASSERT_TRUE(WaitFor([&] { return Series()->at(3000).y() > 0; }));
}

TEST_F(DeviceWorkflow, AnUnreadablePacketLengthKeepsTheProgramsValue) {
  const int id = AddCamera();
  vcam_force_reply(id, 0xC0, 0x20, nullptr, LIBUSB_ERROR_TIMEOUT);  // the first register read
  // Has to exist before the click: the message box waits for an answer inside it, and the test
  // would hang without one.
  MessageBoxAnswerer boxes(*form);
  Click("btn_enum");
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0], "Unable to read Packetlength; value of (4096) Bytes will be used!");
  // Recorded while the box was up, because the successful open overwrites the status afterwards.
  EXPECT_EQ(boxes.statusWhenShown[0], "GET PACKELENGTH: " + ResultText(LIBUSB_ERROR_TIMEOUT));
  EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  EXPECT_EQ(form->Format().PacketLength, 4096);
  EXPECT_EQ(Caption("btn_open"), "Close");
}

TEST_F(DeviceWorkflow, AnUnreadableSensorKeepsThePixelCountAndReportsIt) {
  const int id = AddCamera(1024);
  // Fails the sensor query only, so the packet length is still read and just one box appears.
  vcam_force_reply(id, 0xC0, 0x44, nullptr, LIBUSB_ERROR_PIPE);
  MessageBoxAnswerer boxes(*form);
  Click("btn_enum");
  ASSERT_EQ(boxes.texts.size(), 1);
  // 2048 is the program's own value; the camera has 1024 pixels but could not tell.
  EXPECT_EQ(boxes.texts[0], "Unable to read PixelCount; Value of (2048) Pixel will be used!");
  EXPECT_EQ(boxes.statusWhenShown[0], "GET SENSORTYPE: " + ResultText(LIBUSB_ERROR_PIPE));
  // Unlike an unreadable packet length, this error stays in the final status although the device
  // remains open.
  EXPECT_EQ(Status(), "OPEN DEVICE: " + ResultText(LIBUSB_ERROR_PIPE));
  EXPECT_EQ(Series()->count(), 2048);
  EXPECT_EQ(Caption("btn_open"), "Close") << "the open goes on";
}

TEST_F(DeviceWorkflow, AFailedOpenLeavesTheDeviceClosed) {
  const int id = AddCamera();
  // The claim is refused as if another program held the camera.
  vcam_fail_claim(id, LIBUSB_ERROR_BUSY);
  Click("btn_enum");
  EXPECT_EQ(Status(), "OPEN DEVICE: " + ResultText(LIBUSB_ERROR_BUSY));
  EXPECT_EQ(Caption("btn_open"), "Open");
  // No thread may be left behind, as it would fetch from a device that is not open.
  EXPECT_FALSE(form->CamThread());
}

TEST_F(DeviceWorkflow, ClosingTheWindowStopsTheThreadThenClosesTheDevice) {
  AddCamera();
  Click("btn_enum");
  Click("btn_start");
  ASSERT_TRUE(form->CamThread());
  form->close();
  EXPECT_FALSE(form->CamThread());
  EXPECT_EQ(ls_currentdeviceindex(), -1);

  // The closed window no longer follows the bus.
  const QString status = Status();
  AddCamera();
  // Gives an arrival time to be reported; without the wait the checks would pass before it could
  // have any effect.
  WaitFor([] { return false; }, 1);
  EXPECT_EQ(Child<QComboBox>("cb_devices")->count(), 1);
  EXPECT_EQ(Status(), status);
}

// The list widens for a long entry, but never under "Open" or "Info", also
// after it has fitted itself to its entries.
TEST_F(DeviceWorkflow, ALongEntryKeepsTheListLeftOfOpenAndInfo) {
  vcam_camera_config cfg{};
  cfg.product = "A line camera whose product name runs on and on, far past any list";
  cfg.serial = "SN-0000000000000000000000000000";
  vcam_add_camera(&cfg);
  Click("btn_enum");
  ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");
  WaitFor([] { return false; }, 1);
  auto *devices = Child<QComboBox>("cb_devices");
  auto *open = Child<QPushButton>("btn_open");
  EXPECT_GT(devices->width(), 221);
  // right() is the last column inside the widget: at x 0 and width 100 it is 99. Less than the
  // neighbour's x thus allows touching but no overlap.
  EXPECT_LT(devices->geometry().right(), open->x());
  EXPECT_LT(open->geometry().right(), Child<QPushButton>("btn_info")->x());
}

// A message longer than its panel leaves the rate, memory and frame panels in
// view; the whole message stays readable as the panel's text and tooltip.
TEST_F(DeviceWorkflow, ALongStatusLeavesTheOtherPanelsInView) {
  const QString message = "USB DEVICE ARRIVED: " + QString(200, QLatin1Char('x'));
  form->show();
  form->To_StatusBar(message);
  WaitFor([] { return false; }, 1);
  EXPECT_EQ(Status(), message);
  for (const char *name : {"StatusPanel0", "StatusPanel1", "StatusPanel2", "StatusPanel3"}) {
    auto *panel = Child<QLabel>(name);
    // The panel's right edge in the window's coordinates; its own x counts from its parent and
    // could not be compared with the window's width.
    EXPECT_LE(panel->mapTo(form.get(), QPoint(panel->width(), 0)).x(), form->width()) << name;
  }
  EXPECT_EQ(Child<QLabel>("StatusPanel0")->toolTip(), message);
  // The long text must not widen the window either, which would also keep the panels in view and
  // hide the failure.
  EXPECT_EQ(form->width(), 750);
}
