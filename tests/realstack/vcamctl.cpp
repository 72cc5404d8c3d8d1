// vcamctl: the guest /init's hand on the camera model.
//   vcamctl identity        resets the model and plugs the bench camera
//                           (REALSTACK_* environment); prints "replugged"
//                           when the device left the bus and comes back
//   vcamctl COMMAND ARGS..  sends one raw side-channel line, prints the reply
#include <cstdio>
#include <string>

#include "bench_identity.h"
#include "side_channel_client.h"

int main(int argc, char **argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  if (line.empty()) {
    std::fprintf(stderr, "usage: vcamctl identity | vcamctl COMMAND [ARGS...]\n");
    return 2;
  }
  if (line == "identity") {
    std::printf("%s\n", realstack::plug_bench_camera() ? "replugged" : "kept");
    return 0;
  }
  std::string reply;
  bool ok = realstack::try_command(line, reply);
  std::printf("%s\n", reply.c_str());
  return ok ? 0 : 1;
}
