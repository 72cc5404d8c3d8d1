// Texts and the version come from the real libusb, so that they are
// libusb's own. It is reached by its full path: under vcam-run the name
// "libusb-1.0.so.0" leads to the virtual camera itself (vcam/shim). When the
// real libusb is loaded anyway (a test linked to both), the next definition
// after ours is used. No object of the virtual camera is ever passed to it.
#include <dlfcn.h>
#include <libusb.h>

namespace {

void *real_library() {
  static void *library = [] {
    const char *paths[] = {VCAM_REAL_LIBUSB, "/lib/x86_64-linux-gnu/libusb-1.0.so.0",
                           "/usr/lib/x86_64-linux-gnu/libusb-1.0.so.0"};
    for (const char *path : paths)
      if (void *h = dlopen(path, RTLD_LAZY | RTLD_LOCAL)) return h;
    return static_cast<void *>(nullptr);
  }();
  return library;
}

template <typename Function>
Function real(const char *name) {
  if (void *next = dlsym(RTLD_NEXT, name)) return reinterpret_cast<Function>(next);
  void *library = real_library();
  return library ? reinterpret_cast<Function>(dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" {

const char *LIBUSB_CALL libusb_strerror(int errcode) {
  static auto next = real<const char *(*)(int)>("libusb_strerror");
  return next ? next(errcode) : "Other error";
}

const char *LIBUSB_CALL libusb_error_name(int errcode) {
  static auto next = real<const char *(*)(int)>("libusb_error_name");
  return next ? next(errcode) : "LIBUSB_ERROR_OTHER";
}

int LIBUSB_CALL libusb_setlocale(const char *locale) {
  static auto next = real<int (*)(const char *)>("libusb_setlocale");
  return next ? next(locale) : LIBUSB_ERROR_NOT_SUPPORTED;
}

const struct libusb_version *LIBUSB_CALL libusb_get_version(void) {
  static const libusb_version fallback{1, 0, 0, 0, "", "https://libusb.info"};
  static auto next = real<const libusb_version *(*)(void)>("libusb_get_version");
  return next ? next() : &fallback;
}

}  // extern "C"
