// SPDX-License-Identifier: GPL-3.0-or-later
// Reading back the frames of the virtual camera's stream test (each frame a
// little-endian sequence number followed by bytes derived from it) from a
// raw file written by the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct StreamFrames {
  std::vector<uint32_t> sequence;  // in file order
  std::string fault;               // the first frame that is not whole, if any
};

inline StreamFrames ReadStreamFrames(const std::string &path, std::size_t frameBytes) {
  StreamFrames frames;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> frame(frameBytes);
  const auto size = static_cast<std::streamsize>(frameBytes);
  while (in.read(reinterpret_cast<char *>(frame.data()), size)) {
    const uint32_t seq =
        frame[0] | (frame[1] << 8) | (frame[2] << 16) | (static_cast<uint32_t>(frame[3]) << 24);
    for (std::size_t i = 4; i < frameBytes && frames.fault.empty(); ++i)
      if (frame[i] != static_cast<uint8_t>((seq + i) & 0xFF))
        frames.fault = "frame " + std::to_string(frames.sequence.size()) + " byte " + std::to_string(i) +
                       " is corrupted";
    frames.sequence.push_back(seq);
  }
  if (in.gcount() != 0 && frames.fault.empty()) frames.fault = "the file ends inside a frame";
  return frames;
}

// Sequence numbers that are not one more than their predecessor.
inline std::size_t SequenceGaps(const std::vector<uint32_t> &sequence) {
  std::size_t gaps = 0;
  for (std::size_t i = 1; i < sequence.size(); ++i)
    if (sequence[i] != sequence[i - 1] + 1) ++gaps;
  return gaps;
}
