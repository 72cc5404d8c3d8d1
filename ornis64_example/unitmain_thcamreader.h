// TThCamReader: the acquisition thread of unitmain. It empties the library's
// frame FIFO as fast as frames come and at most every 100 ms hands the newest
// frame over by its FrameReady signal. Whoever shows the frames connects to
// it with Qt::BlockingQueuedConnection, so the thread waits until the frame
// is shown and the buffer it points into stays untouched meanwhile.
#pragma once

#include <QThread>
#include <cstddef>
#include <cstdint>
#include <vector>

class TThCamReader : public QThread {
  Q_OBJECT

 public:
  // Created not running; start() runs Execute.
  TThCamReader() = default;
  ~TThCamReader() override;

  // Ends the thread and waits until it has. A hand-over to the calling
  // thread that is pending, or comes before the thread sees the stop, runs
  // meanwhile (the calling thread processes its queued calls while it waits).
  void Stop();

  uint32_t BufSize() const { return FSize; }
  void SetBufSize(uint32_t size) { FSize = size; }

  // Largest frame the thread fetches: 65535 pixels of 2 bytes, the most a
  // sensor's 16-bit pixel count can describe.
  static constexpr uint32_t MaxFrameBytes = 2u * 65535u;

 signals:
  // The newest frame: its first `count` values (never more than the buffer
  // holds), the library's rate in frames per second, the frames this thread
  // fetched in the last full second, the FIFO's fill in bytes and the
  // frame's number since the thread started. `values` is valid only while
  // the receiver runs, which is why the connection must block.
  void FrameReady(const uint16_t *values, std::size_t count, uint32_t fps, uint32_t numFrames,
                  int32_t bytesAvailable, uint64_t sequence);

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void ShowStatus();
  static uint64_t GetUSec();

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
