// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64: the command-line tool for ornis64 USB line cameras.
#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "cli_errors.h"
#include "commands.h"
#include "usage.h"

namespace {

using Runner = int (*)(cli::Arguments &);

Runner FindRunner(const std::string &name) {
  if (name == "list") return cli::RunList;
  if (name == "info") return cli::RunInfo;
  if (name == "grab") return cli::RunGrab;
  if (name == "set") return cli::RunSet;
  if (name == "save") return cli::RunSave;
  if (name == "i2c") return cli::RunI2c;
  return nullptr;
}

bool IsHelp(const std::string &word) { return word == "--help" || word == "-h"; }

}  // namespace

int main(int argc, char *argv[]) {
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  if (words.empty()) {
    std::cerr << cli::MainUsage();
    return cli::kExitUsage;
  }
  const std::string &name = words.front();
  if (IsHelp(name) || name == "help") {
    std::cout << cli::MainUsage();
    return cli::kExitOk;
  }
  const Runner runner = FindRunner(name);
  if (runner == nullptr) {
    std::cerr << "ornis64: unknown subcommand '" << name << "'\n\n" << cli::MainUsage();
    return cli::kExitUsage;
  }
  std::vector<std::string> rest(words.begin() + 1, words.end());
  if (std::any_of(rest.begin(), rest.end(), IsHelp)) {
    std::cout << cli::SubcommandUsage(name);
    return cli::kExitOk;
  }

  try {
    cli::Arguments args(std::move(rest));
    return runner(args);
  } catch (const cli::UsageError &error) {
    std::cerr << "ornis64 " << name << ": " << error.what() << "\n\n" << cli::SubcommandUsage(name);
    return cli::kExitUsage;
  } catch (const std::exception &error) {
    std::cerr << "ornis64: " << error.what() << '\n';
    return cli::kExitFailure;
  }
}
