/* Finds the first camera, sets a 5 ms exposure, starts free-running
 * acquisition and prints the first pixels of one frame. */
#include <ornis64.h>
#include <stdio.h>
#include <stdlib.h>

#define TIMEOUT_MS 1000

static int check(const char *what, int32_t rc) {
  if (rc != 0) fprintf(stderr, "%s: %s\n", what, ls_geterrorstring(rc));
  return rc == 0;
}

int main(void) {
  if (ls_enumdevices() < 1) {
    fprintf(stderr, "no camera found\n");
    return 1;
  }
  printf("camera: %s %s\n", ls_getproductname(0), ls_getserialnumber(0));

  /* Read the camera's frame size, then open with the same transfer length so
   * that every transfer carries exactly one frame. */
  int32_t frame_bytes = 0;
  if (!check("open", ls_opendevicebyindex(0)) ||
      !check("packet length", ls_getpacketlength(&frame_bytes, TIMEOUT_MS)))
    return 1;
  ls_closedevice();
  if (!check("set packet length", ls_setpacketlength(frame_bytes)) || !check("open", ls_opendevicebyindex(0)))
    return 1;

  int ok = check("exposure", ls_setinttime(5000, TIMEOUT_MS)) &&
           check("mode", ls_setmode(2, TIMEOUT_MS)) && /* free running */
           check("start", ls_setstate(1, TIMEOUT_MS));

  uint16_t *frame = malloc((size_t)frame_bytes);
  int32_t got = 0;
  for (int tries = 0; ok && frame && got < frame_bytes && tries < 50; ++tries) {
    /* The wait returns 0 also when data arrived during it: fetch after every wait. */
    ls_waitforpipe(100);
    got += ls_getpipe((char *)frame + got, frame_bytes - got);
  }
  if (got == frame_bytes) {
    printf("frame of %d pixels:", (int)(frame_bytes / 2));
    for (int i = 0; i < 8; ++i) printf(" %u", (unsigned)frame[i]); /* little-endian host */
    printf(" ...\n");
  } else if (ok) {
    fprintf(stderr, "no frame arrived\n");
    ok = 0;
  }

  free(frame);
  ls_setstate(0, TIMEOUT_MS);
  ls_closedevice();
  return ok ? 0 : 1;
}
