// A main window with one virtual camera that the user has listed and opened,
// and the wire log cleared after the open.
#pragma once

#include "example_fixture.h"

class OpenedCameraTest : public ExampleTest {
 protected:
  void OpenCamera() {
    id = vcam_add_camera(nullptr);
    // Once the window lists the arrival, the library's look at the new
    // camera is over: nothing of it lands in the wire log cleared below.
    ASSERT_TRUE(WaitFor([&] { return Child<QComboBox>("cb_devices")->count() == 1; }));
    Click("btn_enum");
    ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");
    vcam_log_clear();
  }
  int id = -1;  // the virtual camera's
};
