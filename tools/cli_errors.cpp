// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cli_errors.h"

#include <ornis64.h>

namespace cli {

// Joins an operation's name with the library's text for its result; Check throws that line for
// nonzero results.
std::string ResultText(const char *operation, int32_t result) {
  return std::string(operation) + ": " + ls_geterrorstring(result);
}

void Check(int32_t result, const char *operation) {
  if (result != 0) throw Failure(ResultText(operation, result));
}

}  // namespace cli
