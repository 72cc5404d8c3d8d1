// SPDX-License-Identifier: LGPL-2.1-or-later
#include "cli_errors.h"

#include <ornis64.h>

namespace cli {

std::string ResultText(const char *operation, int32_t result) {
  return std::string(operation) + ": " + ls_geterrorstring(result);
}

namespace {

// Ranks exit codes, whose numeric order is not their severity: usage errors come highest, then
// other failures, then signals, then suspect results.
int Severity(int status) {
  if (status == kExitOk) return 0;
  if (status == kExitSuspect) return 1;
  if (status > kExitSignalBase) return 2;
  if (status == kExitUsage) return 4;
  return 3;
}

}  // namespace

// On equal rank the first status is kept.
int WorstStatus(int a, int b) { return Severity(b) > Severity(a) ? b : a; }

void Check(int32_t result, const char *operation) {
  if (result != 0) throw Failure(ResultText(operation, result));
}

}  // namespace cli
