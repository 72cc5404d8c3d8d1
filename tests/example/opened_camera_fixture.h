// A main window with one virtual camera that the user has listed and opened,
// and the wire log cleared after the open.
#pragma once

#include "example_fixture.h"

class OpenedCameraTest : public ExampleTest {
 protected:
  void OpenCamera() {
    id = vcam_add_camera(nullptr);
    Click("btn_enum");
    ASSERT_EQ(Status(), "OPEN DEVICE: SUCCESS");
    vcam_log_clear();
  }
  int id = -1;  // the virtual camera's
};
