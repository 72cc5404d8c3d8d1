/*
 * Makes the error text look-up available under its C name.
 */
#include "kt_errors.h"
#include "ornis64.h"

extern "C" const char *ls_geterrorstring(int32_t code) { return kt::error_text(code); }
