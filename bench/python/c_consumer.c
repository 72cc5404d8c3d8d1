/* SPDX-License-Identifier: LGPL-2.1-or-later
 *
 * The reference for the Python package's benchmark: a C program that reads
 * unpaced frames from the virtual camera through libornis64's camera API as
 * an application would (ornis64_read_frame of one frame with its record, as
 * the package reads them) and prints its frames per second and the process's
 * CPU time per frame.
 *
 *   bench_python_c_consumer [FRAMES]      (default 100000)
 *
 * Output, one line: "c_consumer frames=N seconds=S cpu_seconds=C gaps=G".
 */
#include <libusb.h>
#include <ornis64.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "vcam.h"

enum { kFrameBytes = 4096, kPeriodUs = 2, kTimeoutMs = 1000 };

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double cpu_seconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
         (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
}

static int check(const char *what, int32_t rc) {
  if (rc != 0) fprintf(stderr, "%s: %s\n", what, ls_geterrorstring(rc));
  return rc == 0;
}

int main(int argc, char **argv) {
  const long frames = argc > 1 ? strtol(argv[1], NULL, 10) : 100000;
  if (frames < 1) {
    fprintf(stderr, "usage: %s [FRAMES]\n", argv[0]);
    return 2;
  }
  /* A camera far faster than any consumer, on a bus without pacing. */
  vcam_reset();
  const int camera = vcam_add_camera(NULL);
  vcam_set_bus_rate(0);
  vcam_set_stream_test(camera, 1);
  vcam_set_readout_us(camera, kPeriodUs);

  ornis64_camera *handle = NULL;
  if (!check("open", ornis64_open_index(0, &handle))) return 1;
  vcam_set_register(camera, 3, kPeriodUs); /* below the sensor's limit on purpose */
  if (!check("set mode", ornis64_set_mode(handle, ORNIS64_MODE_FREE)) ||
      !check("start", ornis64_start(handle))) {
    ornis64_close(handle);
    return 1;
  }

  static uint16_t frame[kFrameBytes / 2];
  ornis64_frame record;
  long got = 0, gaps = 0;
  uint32_t last = 0;
  const double cpu_start = cpu_seconds();
  const double start = now_seconds();
  while (got < frames) {
    const int32_t rc = ornis64_read_frame(handle, frame, kFrameBytes / 2, &record, kTimeoutMs);
    if (rc == LIBUSB_ERROR_TIMEOUT) continue;
    if (!check("read frame", rc)) break;
    uint32_t sequence;
    memcpy(&sequence, frame, sizeof sequence);
    if (got > 0 && sequence != last + 1) ++gaps;
    last = sequence;
    ++got;
  }
  const double seconds = now_seconds() - start;
  const double cpu = cpu_seconds() - cpu_start;
  ornis64_stop(handle);
  ornis64_close(handle);
  printf("c_consumer frames=%ld seconds=%.6f cpu_seconds=%.6f gaps=%ld\n", got, seconds, cpu, gaps);
  return got == frames ? 0 : 1;
}
