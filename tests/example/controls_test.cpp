// The camera controls: each user action sends its one command, and reading
// the settings back sends nothing.
#include <libusb.h>

#include <QSignalBlocker>
#include <cstring>
#include <string>

#include "opened_camera_fixture.h"
#include "unitlib.h"

namespace {
// The explicit length keeps zero bytes and needs no terminator in the logged data.
std::string Data(const vcam_log_entry &e) {
  return std::string(reinterpret_cast<const char *>(e.data), static_cast<std::size_t>(e.data_length));
}
}  // namespace

using CameraControls = OpenedCameraTest;

// The cases share one open camera and run in order, so each starts from the widget state the
// previous ones left. Qt's sliders and combo boxes signal a new value only when it differs from
// the current one, so a case that picks the current value would send nothing.
TEST_F(CameraControls, EachControlSendsItsOneCommand) {
  OpenCamera();
  const struct {
    const char *what;
    std::function<void()> act;
    uint8_t request;
    // For ADC commands the value holds the register and its content: gain 42 is 0x2A on top of
    // 0x2000, and offset -5 is the sign bit 0x100 plus 5 on top of 0x5000, giving 0x5105.
    uint16_t value;
    const char *data;  // MCU2 command text, or nullptr
    const char *status;
  } cases[] = {
      {"exposure", [&] { Child<QLineEdit>("ed_exptime")->setText("5000"), Click("btn_exptime"); }, 0x20, 0,
       "s3:5000\r", "SET INT TIME: SUCCESS"},
      {"mode", [&] { Child<QComboBox>("cb_mode")->setCurrentIndex(1); }, 0x20, 0, "s1:1\r",
       "SET MODE: SUCCESS"},
      {"gain", [&] { Child<QSlider>("tb_gain")->setValue(42); }, 0x40, 0x202A, nullptr, "SET GAIN: SUCCESS"},
      {"offset", [&] { Child<QSlider>("tb_offset")->setValue(-5); }, 0x40, 0x5105, nullptr,
       "SET OFFSET: SUCCESS"},
      // 4 V on the default sensor: the library adds the sensor's fixed bits.
      {"full scale",
       [&] {
         auto *fullscale = Child<QComboBox>("cb_fullscale");
         {
           // The inner block ends the blocking before the next selection, which has to signal.
           // Without the move to item 0, selecting item 1 would be silent if it was already
           // current.
           const QSignalBlocker blocker(fullscale);  // start from "2 V" unsent
           fullscale->setCurrentIndex(0);
         }
         fullscale->setCurrentIndex(1);
       },
       0x40, 0x00D8, nullptr, "SET FULL SCALE: SUCCESS"},
      {"save", [&] { Click("btn_savesettings"); }, 0x41, 0, nullptr, "SAVE SETTINGS: SUCCESS"},
  };
  for (const auto &c : cases) {
    vcam_log_clear();
    c.act();
    // Only host-to-device requests count: a text command is followed by a status read, which is
    // left out here.
    const auto out = OutRequests();
    // Stops the test on a wrong count, because the lines below use the first entry.
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].b_request, c.request) << c.what;
    EXPECT_EQ(out[0].w_value, c.value) << c.what;
    if (c.data) {
      EXPECT_EQ(Data(out[0]), c.data) << c.what;
    }
    EXPECT_EQ(Status(), c.status) << c.what;
  }
  // Left from the gain and offset cases: -5 steps of 1.2 mV are -6.0 mV.
  EXPECT_EQ(Text("lb_gain"), "2.2500 V/V");
  EXPECT_EQ(Text("lb_offset"), "-6.0 mV");
}

TEST_F(CameraControls, ExposureTextIsWrittenBackAsSent) {
  OpenCamera();
  auto *field = Child<QLineEdit>("ed_exptime");
  // Text that is no number falls back to 10000, while -1 is accepted and wraps to the largest
  // unsigned 32-bit value.
  for (const auto &[typed, sent] : {std::pair{"abc", "10000"}, std::pair{"-1", "4294967295"}}) {
    vcam_log_clear();
    field->setText(typed);
    Click("btn_exptime");
    EXPECT_EQ(field->text(), sent);
    const auto out = OutRequests();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Data(out[0]), std::string("s3:") + sent + "\r");
  }
}

TEST_F(CameraControls, OneShotSetsStartOnlyWhenTheModeIsAccepted) {
  OpenCamera();
  Click("btn_start");
  ASSERT_EQ(Caption("btn_start"), "Stop");
  auto *mode = Child<QComboBox>("cb_mode");
  mode->setCurrentIndex(1);  // "Ext. Trigger" never changes the caption
  EXPECT_EQ(Caption("btn_start"), "Stop");

  // Fails the write of the mode command, not the status read after it: 0x40 is the outgoing
  // direction.
  vcam_force_reply(id, 0x40, 0x20, nullptr, LIBUSB_ERROR_PIPE);
  mode->setCurrentIndex(0);
  EXPECT_EQ(Status(), "SET MODE: " + ResultText(LIBUSB_ERROR_PIPE));
  EXPECT_EQ(Caption("btn_start"), "Stop");

  // The list already stands on item 0 after the refused change, so it has to leave that item
  // before selecting it again sends anything.
  mode->setCurrentIndex(2);
  mode->setCurrentIndex(0);
  EXPECT_EQ(Status(), "SET MODE: SUCCESS");
  EXPECT_EQ(Caption("btn_start"), "Start");
}

TEST_F(CameraControls, GainAndOffsetLabelsFollowTheControlWhateverTheResult) {
  // No device open: every command fails, the labels still show the choice.
  Child<QSlider>("tb_gain")->setValue(10);
  EXPECT_EQ(Text("lb_gain"), "1.1524 V/V");
  EXPECT_EQ(Status(), "SET GAIN: " + ResultText(KT_ERR_USB_INVALID_HANDLE));
  // 251 steps would be 301.2 mV; the label stops at 300.0.
  Child<QSlider>("tb_offset")->setValue(251);
  EXPECT_EQ(Text("lb_offset"), "300.0 mV");
  EXPECT_EQ(Status(), "SET OFFSET: " + ResultText(KT_ERR_USB_INVALID_HANDLE));
}

TEST_F(CameraControls, ReadSettingsFillsTheControlsAndSendsNothing) {
  // The gain codes 70 and 80 lie above the slider's end, so both leave it at 63, while the label
  // is worked out from the code itself and held to 6 for the first and 1 for the second.
  const struct {
    uint16_t config, gain, offset;
    uint32_t mode, state, inttime;
    int fullscale, gainPos, offsetPos, modeItem;
    const char *gainLabel, *offsetLabel, *start;
  } cases[] = {
      {0x0085, 70, 0x0105, 7, 2, 1234, 1, 63, -5, 0, "6.0000 V/V", "-6.0 mV", "Stop"},
      {0x0058, 80, 0x0003, 1, 0, 20000, 0, 63, 3, 1, "1.0000 V/V", "3.6 mV", "Start"},
  };
  for (const auto &c : cases) {
    // The bus is rebuilt for each case, and id has to follow the new camera because the register
    // calls below use it.
    vcam_reset();
    id = vcam_add_camera(nullptr);
    vcam_set_adc_register(id, 0, c.config);
    vcam_set_adc_register(id, 2, c.gain);
    vcam_set_adc_register(id, 5, c.offset);
    vcam_set_register(id, 1, c.mode);
    vcam_set_register(id, 2, c.state);
    vcam_set_register(id, 3, c.inttime);
    vcam_log_clear();
    // Enumerating also opens the camera, and opening reads the settings, so the empty request list
    // checked next covers the opening as well.
    Click("btn_enum");
    EXPECT_TRUE(OutRequests().empty()) << "reading settings sends nothing";
    EXPECT_EQ(Status(), "OPEN DEVICE: SUCCESS");
    EXPECT_EQ(Child<QComboBox>("cb_fullscale")->currentIndex(), c.fullscale);
    EXPECT_EQ(Child<QSlider>("tb_gain")->value(), c.gainPos);
    EXPECT_EQ(Text("lb_gain"), c.gainLabel);
    EXPECT_EQ(Child<QSlider>("tb_offset")->value(), c.offsetPos);
    EXPECT_EQ(Text("lb_offset"), c.offsetLabel);
    EXPECT_EQ(Child<QLineEdit>("ed_exptime")->text(), QString::number(c.inttime));
    EXPECT_EQ(Caption("btn_start"), c.start);
    EXPECT_EQ(Child<QComboBox>("cb_mode")->currentIndex(), c.modeItem)
        << "mode 7 has no item: the list keeps its selection";
    Click("btn_open");  // close before the bus is reset
  }
}
