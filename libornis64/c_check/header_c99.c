/* Compiled as strict C99 on every build: the public header must stay usable
 * from C programs. Taking each function's address also checks that every
 * prototype is complete. */
#include "ornis64.h"

typedef void (*any_function)(void);

const any_function ornis64_header_c99_probe[] = {
    (any_function)ls_libversion,   (any_function)ls_initialize,  (any_function)ls_geterrorstring,
    (any_function)ls_enumdevices,  (any_function)ls_devicecount, (any_function)ls_getpipe,
    (any_function)ls_cpu2Flash_f1,
};
