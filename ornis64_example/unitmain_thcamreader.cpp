#include "unitmain_thcamreader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>

#include "unitlib.h"

// The owner stops the thread first; this only guards against a thread
// object destroyed while it still runs.
TThCamReader::~TThCamReader() { Stop(); }

void TThCamReader::Stop() {
  requestInterruption();
  // The thread may be blocked in a hand-over to this thread: keep running
  // those while waiting, or neither side would ever go on.
  while (!wait(QDeadlineTimer(10))) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A monotonic clock: a change of the time of day must not stall the counters.
uint64_t TThCamReader::GetUSec() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void TThCamReader::Execute() {
  FNumFrames = 0;
  uint32_t tmp_frames = 0;
  bool unshown = false;  // FCamBuf holds a frame not yet handed over
  // A frame size of 0, or larger than any sensor delivers, cannot be fetched
  // frame by frame; the thread then only waits until it is stopped.
  const bool fetchable = FSize > 0 && FSize <= MaxFrameBytes;
  // Rounded up, so that an odd frame size still fits whole into the buffer.
  FCamBuf.assign(fetchable ? (FSize + 1) / 2 : 0, 0);
  uint64_t SecStart = GetUSec();
  uint64_t MSecStart = GetUSec();

  while (!isInterruptionRequested()) {
    if (!fetchable) {
      ls_waitforpipe(100);
      continue;
    }
    FFPS = ls_getfps() / FSize;
    FBytesRead = ls_getpipe(FCamBuf.data(), static_cast<int32_t>(FSize));
    if (FBytesRead > 0) {
      FFrameBytes = FBytesRead;
      FSequence = FFramesFetched++;
      unshown = true;
      ++tmp_frames;
      if (GetUSec() - SecStart >= 1000000) {
        SecStart = GetUSec();
        FNumFrames = tmp_frames;
        tmp_frames = 0;
      }
    } else {
      ls_waitforpipe(100);
    }
    // The newest frame is shown once 100 ms have passed since the last
    // showing, also when no frame follows it (a one-shot frame, the last
    // frame before a stop), so the plot never lags behind the camera.
    if (unshown && GetUSec() - MSecStart >= 100000) {
      MSecStart = GetUSec();
      FBytesAvailable = ls_getpipe(nullptr, 0);
      ShowStatus();
      unshown = false;
    }
  }
}

// The receiver runs on its own thread while this one waits in the emit, so
// the buffer needs no lock.
void TThCamReader::ShowStatus() {
  const auto values = static_cast<std::size_t>(FFrameBytes) / 2;
  emit FrameReady(FCamBuf.data(), values < FCamBuf.size() ? values : FCamBuf.size(), FFPS, FNumFrames,
                  FBytesAvailable, FSequence);
}
