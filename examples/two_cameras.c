/* Two cameras at once through the camera API: open the first two cameras,
 * start both free running, and read five frames from each with their
 * records (sequence, time, exposure, loss flag). */
#include <ornis64.h>
#include <stdio.h>
#include <stdlib.h>

#define TIMEOUT_MS 2000

static int check(const char *what, int32_t rc) {
  if (rc != 0) fprintf(stderr, "%s: %s\n", what, ls_geterrorstring(rc));
  return rc == 0;
}

int main(void) {
  ornis64_device devices[2];
  if (ornis64_list(devices, 2) < 2) {
    fprintf(stderr, "two cameras are needed\n");
    return 1;
  }
  ornis64_camera *cameras[2] = {NULL, NULL};
  uint32_t exposures[2] = {5000, 8000};
  int ok = 1;
  for (int i = 0; i < 2 && ok; ++i)
    ok = check("open", ornis64_open(devices[i].serial, &cameras[i])) &&
         check("exposure", ornis64_set_exposure(cameras[i], exposures[i])) &&
         check("mode", ornis64_set_mode(cameras[i], ORNIS64_MODE_FREE)) &&
         check("start", ornis64_start(cameras[i]));

  ornis64_info info;
  if (ok) ok = check("info", ornis64_get_info(cameras[0], &info));
  uint16_t *pixels = ok ? malloc((size_t)info.pixel_count * sizeof *pixels) : NULL;
  for (int n = 0; ok && pixels && n < 5; ++n) {
    for (int i = 0; i < 2 && ok; ++i) {
      ornis64_frame frame;
      ok =
          check("read", ornis64_read_frame(cameras[i], pixels, (size_t)info.pixel_count, &frame, TIMEOUT_MS));
      if (ok)
        printf("%s frame %llu at %lld ns: %u us, first pixel %u%s\n", devices[i].serial,
               (unsigned long long)frame.sequence, (long long)frame.monotonic_ns, frame.exposure_us,
               pixels[0], (frame.flags & ORNIS64_FRAME_LOSS_BEFORE) ? ", frames lost before it" : "");
    }
  }
  free(pixels);
  ornis64_close(cameras[0]); /* stops the camera it started */
  ornis64_close(cameras[1]);
  return ok ? 0 : 1;
}
