// Error texts come from the real libusb: the next definition after ours in
// the lookup order, or the library itself when nothing loaded it yet.
#include <dlfcn.h>
#include <libusb.h>

namespace {

using TextFunction = const char *(*)(int);

TextFunction real(const char *name) {
  if (void *next = dlsym(RTLD_NEXT, name)) return reinterpret_cast<TextFunction>(next);
  static void *library = dlopen("libusb-1.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  return library ? reinterpret_cast<TextFunction>(dlsym(library, name)) : nullptr;
}

}  // namespace

extern "C" {

const char *LIBUSB_CALL libusb_strerror(int errcode) {
  static TextFunction next = real("libusb_strerror");
  return next ? next(errcode) : "Other error";
}

const char *LIBUSB_CALL libusb_error_name(int errcode) {
  static TextFunction next = real("libusb_error_name");
  return next ? next(errcode) : "LIBUSB_ERROR_OTHER";
}

}  // extern "C"
