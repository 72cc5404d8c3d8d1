// The info window: read afresh at every showing, with and without a device.
#include "example_fixture.h"
#include "unitinfo.h"
#include "unitlib.h"

// Checks the info window's labels in three states: before any enumeration, with an open camera,
// and with a listed but closed one. The info button shows a modal dialog, so a
// ModalDialogInspector has to exist before the click; its callback reads the labels through Info
// while the dialog is up. The ran flag is checked afterwards, because a callback that never ran
// would check nothing and the test would pass.
class InfoWindow : public ExampleTest {
 protected:
  // A function that returns a value cannot use ASSERT, so a missing label fails the test here and
  // yields an empty text.
  QString Info(const char *label) {
    auto *l = form->InfoWindow().findChild<QLabel *>(QString::fromLatin1(label));
    EXPECT_NE(l, nullptr) << label;
    return l ? l->text() : QString();
  }
  static constexpr const char *kValueLabels[] = {
      "lb_vendor", "lb_product", "lb_serialno",   "lb_mcu1version", "lb_mcu2version",
      "lb_pixel",  "lb_sensor",  "lb_mcu2sensor", "lb_mcu2packet",  "lb_custom"};
};

TEST_F(InfoWindow, BeforeAnyEnumerationEveryValueReadsDashes) {
  ModalDialogInspector inspector([&](QWidget &dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Info");
    for (const char *label : kValueLabels) EXPECT_EQ(Info(label), "---") << label;
    EXPECT_EQ(Info("lb_libversion"), "---");
  });
  Click("btn_info");
  EXPECT_TRUE(inspector.ran);
}

TEST_F(InfoWindow, ShowsTheOpenCamera) {
  vcam_camera_config cfg{};
  cfg.serial = "SN-INFO";
  cfg.sensor_type = 0x1008;
  cfg.pixel_count = 1024;
  const int id = vcam_add_camera(&cfg);
  // The largest 32-bit value, which would read as -1 if it were shown as signed.
  vcam_set_register(id, 252, 4294967295u);
  Click("btn_enum");
  ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");

  {
    ModalDialogInspector inspector([&](QWidget &) {
      EXPECT_EQ(Info("lb_vendor"), QString::fromUtf8(ls_getvendorname(0)));
      EXPECT_EQ(Info("lb_product"), QString::fromUtf8(ls_getproductname(0)));
      EXPECT_EQ(Info("lb_serialno"), "SN-INFO");
      EXPECT_EQ(Info("lb_mcu1version"), "01.02");
      EXPECT_EQ(Info("lb_mcu2version"), Tfminfo::VersionText(vcam_get_register(id, 0) & 0xFFFF));
      EXPECT_EQ(Info("lb_pixel"), "1024");
      EXPECT_EQ(Info("lb_sensor"), "0x1008 (S11639-01)");
      EXPECT_EQ(Info("lb_mcu2sensor"), "0x1008 (S11639-01)");
      // 1024 pixels of 2 bytes each.
      EXPECT_EQ(Info("lb_mcu2packet"), "2048 Bytes");
      EXPECT_EQ(Info("lb_custom"), "4294967295");
      EXPECT_EQ(Info("lb_libversion"), "01.02");
    });
    Click("btn_info");
    EXPECT_TRUE(inspector.ran);
  }

  // Nothing is cached: a second showing asks the camera again.
  vcam_log_clear();
  ModalDialogInspector again([](QWidget &) {});
  Click("btn_info");
  EXPECT_TRUE(again.ran);
  EXPECT_GE(ControlLog().size(), 5u);
}

TEST_F(InfoWindow, ListedButClosedShowsTheTableAndUnknowns) {
  vcam_add_camera(nullptr);
  Click("btn_enum");
  Click("btn_open");  // close
  ASSERT_EQ(Status(), "USB DEVICE CLOSED");
  ModalDialogInspector inspector([&](QWidget &) {
    EXPECT_EQ(Info("lb_serialno"), QString::fromUtf8(ls_getserialnumber(0)));
    EXPECT_EQ(Info("lb_mcu1version"), "01.02");
    for (const char *label :
         {"lb_mcu2version", "lb_pixel", "lb_sensor", "lb_mcu2sensor", "lb_mcu2packet", "lb_custom"})
      EXPECT_EQ(Info(label), "???") << label;
    EXPECT_EQ(Info("lb_libversion"), "01.02");
  });
  Click("btn_info");
  EXPECT_TRUE(inspector.ran);
}
