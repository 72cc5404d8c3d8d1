// SPDX-License-Identifier: LGPL-2.1-or-later
// One output of a grab: opened before the acquisition, so that a path that
// cannot take the file fails before any frame is taken, and written as the
// frames arrive.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class OutputFile {
 public:
  // Creates or truncates `path` ("-": standard output). Throws Failure
  // ("cannot open 'PATH' for writing: REASON") when it cannot.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Buffered; after a failure further writes are ignored.
  void Write(std::string_view bytes);
  // Writes what is buffered and closes the file; false when anything failed.
  bool Close();
  // Closes and removes a file whose content is incomplete (not standard
  // output). True when it is gone.
  bool Remove();

  const std::string &Path() const { return path_; }
  bool IsStandardOutput() const { return path_ == "-"; }
  bool Failed() const { return !error_.empty(); }
  // The system's reason of the first failure ("No space left on device").
  const std::string &Error() const { return error_; }

 private:
  void Flush();
  void Fail(int error);

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  std::string error_;
};

}  // namespace cli
