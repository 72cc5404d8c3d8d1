// TThCamReader: the acquisition thread of unitmain. It empties the library's
// frame FIFO as fast as frames come and at most every 100 ms hands the newest
// frame to the window thread, blocking until the window has shown it.
#pragma once

#include <QThread>
#include <cstdint>
#include <vector>

class TForm1;

class TThCamReader : public QThread {
  Q_OBJECT

 public:
  // Created not running; start() runs Execute.
  explicit TThCamReader(TForm1 &form);
  ~TThCamReader() override;

  uint32_t BufSize() const { return FSize; }
  void SetBufSize(uint32_t size) { FSize = size; }

  // Largest frame the thread fetches: 65535 pixels of 2 bytes, the most a
  // sensor's 16-bit pixel count can describe.
  static constexpr uint32_t MaxFrameBytes = 2u * 65535u;

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void ShowStatus();
  static uint64_t GetUSec();

  TForm1 &FForm;
  std::vector<uint16_t> FCamBuf;
  uint32_t FSize = 4096;
  int32_t FBytesRead = 0;   // result of the last fetch
  int32_t FFrameBytes = 0;  // bytes of the frame held in FCamBuf
  int32_t FBytesAvailable = 0;
  uint32_t FFPS = 0;
  uint32_t FNumFrames = 0;
  uint64_t FFramesFetched = 0;  // since the thread started, that is since the open
  uint64_t FSequence = 0;       // of the frame held in FCamBuf
};
