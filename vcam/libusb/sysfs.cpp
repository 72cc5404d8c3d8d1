// The USB part of sysfs as the virtual bus would show it. Some programs
// read the bus from sysfs rather than through libusb (lsusb -t, and the
// names lsusb prints). open, opendir and readlink of paths under
// /sys/bus/usb are redirected to a tree that this process writes into a
// temporary folder: a root hub usb1 and one device 1-<port> with interface
// 1-<port>:1.0 per device plugged in, with the attributes the kernel gives.
// The tree is written again whenever /sys/bus/usb/devices is listed, and
// removed when the process ends. Other paths pass through untouched.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "no_destructor.h"
#include "state.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "/sys/bus/usb";
constexpr std::string_view kDevices = "/sys/bus/usb/devices";

struct Tree {
  std::mutex mutex;
  std::string root;  // the temporary folder, empty until first used
  pid_t owner = 0;
};

Tree &tree() {
  static vcam::NoDestructor<Tree> instance;
  return *instance;
}

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

void put(const fs::path &folder, const char *name, const std::string &value) {
  std::ofstream(folder / name) << value << '\n';
}

void write_tree(const std::string &root) {
  std::error_code ignored;
  fs::remove_all(fs::path(root) / "sys", ignored);
  const fs::path devices = fs::path(root) / "sys/devices/vcam";
  const fs::path bus = fs::path(root) / "sys/bus/usb/devices";
  fs::create_directories(devices / "usb1", ignored);
  fs::create_directories(bus, ignored);
  fs::create_directory_symlink("../../bus/platform/drivers/vcam_hcd", devices / "driver", ignored);
  fs::create_directory_symlink("../../../devices/vcam/usb1", bus / "usb1", ignored);

  auto plugged = vcam::state().bus.plugged();
  int ports = 0;
  for (const auto &d : plugged) ports = std::max(ports, 1 + d->id());

  auto common = [](const fs::path &f, unsigned devnum, unsigned vendor, unsigned product, unsigned bcd,
                   unsigned device_class, int maxchild) {
    put(f, "busnum", "1");
    put(f, "devnum", std::to_string(devnum));
    put(f, "speed", "480");
    put(f, "version", " 2.00");
    put(f, "idVendor", hex(vendor, 4));
    put(f, "idProduct", hex(product, 4));
    put(f, "bcdDevice", hex(bcd, 4));
    put(f, "bDeviceClass", hex(device_class, 2));
    put(f, "bDeviceSubClass", "00");
    put(f, "bDeviceProtocol", "00");
    put(f, "bMaxPacketSize0", "64");
    put(f, "bNumConfigurations", "1");
    put(f, "bConfigurationValue", "1");
    put(f, "bNumInterfaces", " 1");
    put(f, "bmAttributes", "80");
    put(f, "bMaxPower", "500mA");
    put(f, "configuration", "");
    put(f, "maxchild", std::to_string(maxchild));
    put(f, "rx_lanes", "1");
    put(f, "tx_lanes", "1");
    put(f, "removable", "unknown");
  };
  common(devices / "usb1", 1, 0x1d6b, 0x0002, 0x0601, 0x09, ports);
  put(devices / "usb1", "manufacturer", "vcam virtual host controller");
  put(devices / "usb1", "product", "virtual USB bus");
  fs::create_directory_symlink("../../../bus/usb/drivers/hub", devices / "usb1/driver", ignored);

  for (const auto &d : plugged) {
    const vcam::DeviceDescriptor desc = d->descriptor();
    const std::string name = "1-" + std::to_string(1 + d->id());
    const fs::path f = devices / "usb1" / name;
    fs::create_directories(f, ignored);
    common(f, 2 + d->id(), desc.vendor_id, desc.product_id, desc.bcd_device, desc.device_class, 0);
    put(f, "devpath", std::to_string(1 + d->id()));
    for (auto [index, file] : {std::pair{desc.i_manufacturer, "manufacturer"},
                               std::pair{desc.i_product, "product"}, std::pair{desc.i_serial, "serial"}}) {
      std::string text;
      if (index != 0 && d->read_string(d->session(), index, text) == 0) put(f, file, text);
    }
    fs::create_directory_symlink("../../../../bus/usb/drivers/usb", f / "driver", ignored);
    fs::create_directory_symlink("../../../devices/vcam/usb1/" + name, bus / name, ignored);

    const std::string iface_name = name + ":1.0";
    const fs::path i = f / iface_name;
    fs::create_directories(i, ignored);
    put(i, "bInterfaceNumber", "00");
    put(i, "bAlternateSetting", " 0");
    put(i, "bNumEndpoints", "01");
    put(i, "bInterfaceClass", "ff");
    put(i, "bInterfaceSubClass", "00");
    put(i, "bInterfaceProtocol", "00");
    fs::create_directory_symlink("../../../devices/vcam/usb1/" + name + "/" + iface_name, bus / iface_name,
                                 ignored);
  }
}

// The path to use instead of `path`; `path` itself when it is not ours.
const char *redirect(const char *path, std::string &storage, bool listing) {
  if (path == nullptr) return path;
  const std::string_view p(path);
  if (!p.starts_with(kPrefix) || (p.size() > kPrefix.size() && p[kPrefix.size()] != '/')) return path;
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  const bool fresh = t.root.empty() || t.owner != getpid();
  if (fresh) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vcam-sysfs.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return path;
    t.root = pattern;
    t.owner = getpid();
  }
  std::string_view rest = p;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  if (fresh || (listing && rest == kDevices)) write_tree(t.root);
  storage = t.root + std::string(p);
  return storage.c_str();
}

__attribute__((destructor)) void remove_tree() {
  Tree &t = tree();
  std::lock_guard lock(t.mutex);
  if (t.root.empty() || t.owner != getpid()) return;
  std::error_code ignored;
  fs::remove_all(t.root, ignored);
  t.root.clear();
}

// Whether open's optional mode argument was passed (as glibc decides it).
bool needs_mode(int flags) {
  constexpr int kTmpFile = O_TMPFILE & ~O_DIRECTORY;
  return (flags & O_CREAT) != 0 || (flags & kTmpFile) == kTmpFile;
}

template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char *, int, ...);

// open and open64: the optional mode is read as glibc passes it, and the
// call goes on to `real` with the path redirected.
int open_redirected(OpenFunction real, const char *path, int flags, va_list args) {
  const mode_t mode = needs_mode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
  std::string storage;
  return real(redirect(path, storage, false), flags, mode);
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  static auto real = next<OpenFunction>("open");
  va_list args;
  va_start(args, flags);
  const int fd = open_redirected(real, path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char *path, int flags, ...) {
  static auto real = next<OpenFunction>("open64");
  va_list args;
  va_start(args, flags);
  const int fd = open_redirected(real, path, flags, args);
  va_end(args);
  return fd;
}

DIR *opendir(const char *path) {
  static auto real = next<DIR *(*)(const char *)>("opendir");
  std::string storage;
  return real(redirect(path, storage, true));
}

ssize_t readlink(const char *path, char *buffer, size_t size) {
  static auto real = next<ssize_t (*)(const char *, char *, size_t)>("readlink");
  std::string storage;
  return real(redirect(path, storage, false), buffer, size);
}

}  // extern "C"
