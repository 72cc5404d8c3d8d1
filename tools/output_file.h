// SPDX-License-Identifier: LGPL-2.1-or-later
// One output of a grab: opened before the acquisition, so that a path that
// cannot take the file fails before any frame is taken, and written as the
// frames arrive.
//
// A file that existed before the run is never touched until the run has
// something to keep: the frames go into a temporary file beside it, which
// Commit() renames over the target and Discard() removes. Standard output
// and targets that are not regular files (/dev/null, a FIFO, a device) are
// written in place, since nothing can be renamed over them.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class OutputFile {
 public:
  // Prepares `path` ("-": standard output). Throws Failure ("cannot open
  // 'PATH' for writing: REASON") when the file could not be written or
  // replaced: a folder in its place, a missing folder, a read-only file.
  explicit OutputFile(std::string path);
  // Discards what was not committed.
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Buffered; after a failure further writes are ignored.
  void Write(std::string_view bytes);
  // Writes what is buffered and puts the file in place of the target; false
  // (with Error() set, the temporary file removed) when anything failed.
  bool Commit();
  // Drops what was written: the temporary file is removed and the target
  // stays as it was.
  void Discard();

  const std::string &Path() const { return path_; }
  // Where the bytes go until Commit: the temporary file (or the target
  // itself when written in place), for a writer that opens it by name.
  const std::string &WritePath() const { return WritesInPlace() ? path_ : tempPath_; }
  bool IsStandardOutput() const { return path_ == "-"; }
  // Written where it stands, with no temporary file to fall back on.
  bool WritesInPlace() const { return tempPath_.empty(); }
  // The target was there before the run (and stays unless committed).
  bool Existed() const { return existed_; }
  bool Failed() const { return !error_.empty(); }
  // The system's reason of the first failure ("No space left on device").
  const std::string &Error() const { return error_; }

 private:
  void OpenTemporary(const std::string &target);
  void Flush();
  void Fail(int error);
  void CloseDescriptor();

  std::string path_;      // as the user gave it
  std::string target_;    // what is replaced: `path_` with symbolic links followed
  std::string tempPath_;  // empty when written in place
  int fd_ = -1;
  bool existed_ = false;
  bool done_ = false;  // committed or discarded
  std::string buffer_;
  std::string error_;
};

}  // namespace cli
