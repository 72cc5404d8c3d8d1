// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tool_main.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "arguments.h"
#include "cli_errors.h"
#include "subcommands.h"

namespace cli {
namespace {

// Turns the argument words into one subcommand run and an exit status. ToolMain answers help
// requests and unknown names itself; otherwise RunSubcommand runs the table entry and maps
// exceptions to statuses. Paths that may have printed results end in CheckStandardOutput, which
// can still turn a success into a failure.
bool IsHelp(const std::string &word) { return word == "--help" || word == "-h"; }

// What a subcommand printed must have reached standard output: a script
// reading it must not take a cut-off listing for a whole one.
int CheckStandardOutput(int status) {
  // Cleared first, so that an older error is not reported as the reason.
  errno = 0;
  std::cout.flush();  // through stdio: a failed write leaves its reason in errno
  const bool flushed = std::fflush(stdout) == 0;
  // The stream error flags also catch a write that failed earlier, even when this last flush
  // succeeds.
  if (flushed && !std::ferror(stdout) && std::cout) return status;
  const int error = errno;
  std::cerr << "ornis64: cannot write to standard output"
            << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  // A status that already tells of an error is kept, as it names the earlier cause.
  return status == kExitOk || status == kExitSuspect ? kExitFailure : status;
}

int RunSubcommand(const Subcommand &subcommand, std::vector<std::string> rest) {
  try {
    // Built inside the try block so that exceptions from its constructor are reported too.
    Arguments args(std::move(rest));
    return subcommand.run(args);
  } catch (const UsageError &error) {
    std::cerr << "ornis64 " << subcommand.name << ": " << error.what() << "\n\n" << subcommand.usage;
    return kExitUsage;
  } catch (const ValueError &error) {
    std::cerr << "ornis64 " << subcommand.name << ": " << error.what() << '\n';
    return kExitUsage;
  } catch (const std::exception &error) {
    std::cerr << "ornis64: " << error.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace

int ToolMain(std::vector<std::string> words) {
  if (words.empty()) {
    std::cerr << MainUsage();
    return kExitUsage;
  }
  const std::string name = words.front();
  if (IsHelp(name) || name == "help") {
    std::cout << MainUsage();
    return CheckStandardOutput(kExitOk);
  }
  const Subcommand *subcommand = FindSubcommand(name);
  if (subcommand == nullptr) {
    std::cerr << "ornis64: unknown subcommand '" << name << "'\n\n" << MainUsage();
    return kExitUsage;
  }
  std::vector<std::string> rest(words.begin() + 1, words.end());
  // Help wins wherever it stands and before any argument is parsed: 'grab -n x --help' prints the
  // text and runs nothing.
  if (std::any_of(rest.begin(), rest.end(), IsHelp)) {
    std::cout << subcommand->usage;
    return CheckStandardOutput(kExitOk);
  }
  return CheckStandardOutput(RunSubcommand(*subcommand, std::move(rest)));
}

}  // namespace cli
