// SPDX-License-Identifier: LGPL-2.1-or-later
#include "output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "cli_errors.h"

namespace cli {
namespace {

// Large enough that writes are few, small enough that memory stays flat.
constexpr std::size_t kBufferBytes = 256 * 1024;

[[noreturn]] void CannotOpen(const std::string &path, int error) {
  throw Failure("cannot open '" + path + "' for writing: " + std::strerror(error));
}

// The file a path names, with symbolic links followed, so that replacing it
// keeps the user's link; the path itself when it cannot be resolved.
std::string ResolvedTarget(const std::string &path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char *resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  ::free(resolved);
  return target;
}

std::string RandomSuffix() {
  // One per thread: the grabs of several cameras open their files at once.
  thread_local std::mt19937 generator{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string suffix(6, 'x');
  for (char &letter : suffix) letter = kLetters[pick(generator)];
  return suffix;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {
  buffer_.reserve(kBufferBytes);
  if (IsStandardOutput()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat existing {};
  if (::stat(path_.c_str(), &existing) != 0) {
    if (errno != ENOENT) CannotOpen(path_, errno);
    OpenTemporary(ResolvedTarget(path_));  // a dangling link is replaced by the file
    return;
  }
  existed_ = true;
  if (S_ISDIR(existing.st_mode)) CannotOpen(path_, EISDIR);
  if (!S_ISREG(existing.st_mode)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) CannotOpen(path_, errno);
    return;
  }
  // A file the user may not write stays protected, even though its folder
  // would let a new file be renamed over it.
  if (::access(path_.c_str(), W_OK) != 0) CannotOpen(path_, errno);
  OpenTemporary(ResolvedTarget(path_));
  ::fchmod(fd_, existing.st_mode & 07777);
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::OpenTemporary(const std::string &target) {
  target_ = target;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "." + name + "." + RandomSuffix() + ".partial";
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempPath_ = candidate;
      return;
    }
    if (errno != EEXIST) CannotOpen(path_, errno);
  }
  CannotOpen(path_, EEXIST);
}

void OutputFile::Write(std::string_view bytes) {
  if (Failed() || done_) return;
  if (buffer_.size() + bytes.size() > kBufferBytes) Flush();
  if (bytes.size() >= kBufferBytes) {
    buffer_.assign(bytes);
    Flush();
  } else {
    buffer_.append(bytes);
  }
}

void OutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size() && !Failed()) {
    const ssize_t wrote = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote > 0)
      done += static_cast<std::size_t>(wrote);
    else if (wrote < 0 && errno != EINTR)  // a signal that ends the grab may arrive
      Fail(errno);
    else if (wrote == 0)
      Fail(EIO);
  }
  buffer_.clear();
}

void OutputFile::Fail(int error) {
  if (error_.empty()) error_ = std::strerror(error);
}

void OutputFile::CloseDescriptor() {
  if (fd_ >= 0 && !IsStandardOutput()) {
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd_) != 0 && errno != EINTR) Fail(errno);
  }
  fd_ = -1;
}

bool OutputFile::Commit() {
  if (done_) return !Failed();
  Flush();
  // On disk before it replaces the old file, so that a crash leaves one or
  // the other, never an empty file.
  if (!WritesInPlace() && !Failed() && ::fsync(fd_) != 0) Fail(errno);
  CloseDescriptor();
  done_ = true;
  if (WritesInPlace()) return !Failed();
  if (!Failed() && ::rename(tempPath_.c_str(), target_.c_str()) != 0) Fail(errno);
  if (Failed()) ::unlink(tempPath_.c_str());
  return !Failed();
}

void OutputFile::Discard() {
  if (done_) return;
  done_ = true;
  buffer_.clear();
  if (fd_ >= 0 && !IsStandardOutput()) ::close(fd_);
  fd_ = -1;
  if (!WritesInPlace()) ::unlink(tempPath_.c_str());
}

}  // namespace cli
