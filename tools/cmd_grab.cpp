// SPDX-License-Identifier: LGPL-2.1-or-later
// ornis64 grab: collect frames from one camera, or from several side by
// side, and write them.
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli_errors.h"
#include "commands.h"
#include "grab_camera.h"
#include "grab_options.h"
#include "interrupt_guard.h"
#include "progress_bar.h"

namespace cli {
namespace {

int GrabOne(const GrabOptions &options) {
  std::optional<std::string> serial;
  if (!options.serials.empty()) serial = options.serials.front();
  CameraGrab grab(options, serial, options.outputs, "");
  {
    ProgressBar progress(StderrIsTerminal());
    grab.Acquire([&](double fraction, const std::string &text) { progress.Update(fraction, text); });
  }
  return grab.End(std::cerr);
}

// One bar for all cameras: as far as the slowest, with each camera's count.
class SharedProgress {
 public:
  explicit SharedProgress(const std::vector<std::string> &serials)
      : bar_(StderrIsTerminal()), serials_(serials), fractions_(serials.size()), texts_(serials.size()) {}

  void Update(std::size_t camera, double fraction, const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    fractions_[camera] = fraction;
    texts_[camera] = text;
    double least = 1.0;
    std::string line;
    for (std::size_t i = 0; i < serials_.size(); ++i) {
      least = std::min(least, fractions_[i]);
      line += (i == 0 ? "" : "  ") + serials_[i] + " " + texts_[i];
    }
    bar_.Update(least, line);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    bar_.Clear();
  }

 private:
  std::mutex mutex_;
  ProgressBar bar_;
  const std::vector<std::string> &serials_;
  std::vector<double> fractions_;
  std::vector<std::string> texts_;
};

// Each camera on a thread of its own with the same settings, each to its own
// files; the files are written and the reports printed after all have ended.
int GrabSeveral(const GrabOptions &options) {
  std::vector<std::unique_ptr<CameraGrab>> grabs;
  for (const std::string &serial : options.serials) {
    std::vector<std::string> paths;
    for (const std::string &output : options.outputs) paths.push_back(OutputPathFor(output, serial));
    grabs.push_back(std::make_unique<CameraGrab>(options, serial, paths, serial + ": "));
  }
  SharedProgress progress(options.serials);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < grabs.size(); ++i)
      threads.emplace_back([&, i] {
        grabs[i]->Acquire(
            [&, i](double fraction, const std::string &text) { progress.Update(i, fraction, text); });
      });
  }
  progress.Clear();
  int status = kExitOk;
  for (const auto &grab : grabs) status = WorstStatus(status, grab->End(std::cerr));
  return status;
}

}  // namespace

int RunGrab(Arguments &args) {
  const GrabOptions options = ParseGrabOptions(args);
  // From here on Ctrl-C or SIGTERM ends the collection, not the program.
  InterruptGuard interrupt;
  // A file-size limit then fails the write like a full disk instead of
  // killing the tool with its temporary files left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  return options.serials.size() > 1 ? GrabSeveral(options) : GrabOne(options);
}

}  // namespace cli
