/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A user's program: finds the camera and reads its sensor. */
#include <ornis64.h>
#include <stdio.h>

/* Goes through the library's basic call order: enumerate, open index 0, read sensor type and pixel
   count, close. The exit status is 0 only if the sensor read succeeds; no camera or a failed open
   gives 1. */
int main(void) {
  const int32_t cameras = ls_enumdevices();
  printf("libornis64 %04X, %d camera(s)\n", (unsigned)ls_libversion(), (int)cameras);
  if (cameras < 1) return 1;
  int32_t result = ls_opendevicebyindex(0);
  if (result != 0) {
    printf("open: %s\n", ls_geterrorstring(result));
    return 1;
  }
  uint16_t sensor = 0;
  uint16_t pixels = 0;
  result = ls_getsensortype(&sensor, &pixels, 1000);
  printf("sensor %s, %u pixels: %s\n", ls_getsensorname(sensor), (unsigned)pixels, ls_geterrorstring(result));
  ls_closedevice();
  return result == 0 ? 0 : 1;
}
