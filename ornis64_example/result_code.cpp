/*
 * Decodes the library's message for a result code from UTF-8 into a QString.
 */
#include "result_code.h"

#include "unitlib.h"

QString ErrorText(int32_t code) { return QString::fromUtf8(ls_geterrorstring(code)); }
