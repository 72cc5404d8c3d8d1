// A host program that loads and unloads the library again and again: each
// load must create a fresh state and each unload tear it down completely.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "thread_count.h"
#include "vcam.h"

namespace {

template <typename F>
F symbol(void *library, const char *name) {
  void *address = dlsym(library, name);
  EXPECT_NE(address, nullptr) << name;
  return reinterpret_cast<F>(address);
}

TEST(Dlopen, RepeatedLoadAndUnloadLeavesNothingBehind) {
  for (int round = 0; round < 25; ++round) {
    void *library = dlopen(ORNIS64_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(symbol<uint32_t (*)()>(library, "ls_libversion")(), 0x0102u);
    symbol<void (*)(int32_t, int32_t)>(library, "ls_initialize")(2048000, 4096);
    EXPECT_GE(symbol<int32_t (*)()>(library, "ls_enumdevices")(), 0);
    EXPECT_EQ(symbol<int32_t (*)()>(library, "ls_currentdeviceindex")(), -1);
    EXPECT_STREQ(symbol<const char *(*)(int32_t)>(library, "ls_geterrorstring")(300), "Unknown Error (300)");
    ASSERT_EQ(dlclose(library), 0);
    // Really unloaded: nothing pins the library in memory.
    EXPECT_EQ(dlopen(ORNIS64_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "round " << round;
  }
  EXPECT_EQ(libtest::reader_threads(), 0);
}

// Unloading with a device open and streaming runs the close steps: the reader
// stops and no thread stays behind.
TEST(Dlopen, UnloadWithAnOpenStreamingDeviceClosesIt) {
  vcam_reset();
  const int camera = vcam_add_camera(nullptr);
  vcam_set_stream_test(camera, 1);
  vcam_set_register(camera, 3, 1000);
  vcam_set_register(camera, 2, 1);
  for (int round = 0; round < 10; ++round) {
    void *library = dlopen(ORNIS64_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    ASSERT_EQ(symbol<int32_t (*)()>(library, "ls_enumdevices")(), 1);
    ASSERT_EQ(symbol<int32_t (*)(int32_t)>(library, "ls_opendevicebyindex")(0), 0);
    const auto getpipe = symbol<int32_t (*)(void *, int32_t)>(library, "ls_getpipe");
    while (getpipe(nullptr, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(libtest::reader_threads(), 1);
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(ORNIS64_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "round " << round;
    EXPECT_EQ(libtest::reader_threads(), 0);
  }
  vcam_reset();
}

// Unloading while a hot-plug callback is registered ends the watcher thread
// before the state it lists through; the callback never runs afterwards.
TEST(Dlopen, UnloadWithAHotplugCallbackRegistered) {
  vcam_reset();
  using Callback = void (*)(int32_t, const void *, void *);
  static std::atomic<int> calls{0};
  const Callback count = [](int32_t, const void *, void *) { ++calls; };
  for (int round = 0; round < 5; ++round) {
    void *library = dlopen(ORNIS64_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    int32_t id = 0;
    ASSERT_EQ(symbol<int32_t (*)(Callback, void *, int32_t *)>(library, "ornis64_hotplug_register")(
                  count, nullptr, &id),
              0);
    const int camera = vcam_add_camera(nullptr);
    while (calls.load() == round) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(ORNIS64_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "round " << round;
    vcam_unplug(camera);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), round + 1);
  }
  vcam_reset();
}

}  // namespace
