// SPDX-License-Identifier: LGPL-2.1-or-later
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_errors.h"

namespace cli {
namespace {

// Large enough that writes are few, small enough that memory stays flat.
constexpr std::size_t kBufferBytes = 256 * 1024;

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (IsStandardOutput()) {
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw Failure("cannot open '" + path_ + "' for writing: " + std::strerror(errno));
  }
  buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() { Close(); }

void OutputFile::Write(std::string_view bytes) {
  if (Failed() || fd_ < 0) return;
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

bool OutputFile::Close() {
  if (fd_ < 0) return !Failed();
  Flush();
  if (IsStandardOutput()) {
    fd_ = -1;
    return !Failed();
  }
  // Some file systems report a full disk only when the file is closed.
  if (::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  return !Failed();
}

bool OutputFile::Remove() {
  if (IsStandardOutput()) return false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  return ::unlink(path_.c_str()) == 0;
}

}  // namespace cli
