// Storage for an object that is built on first use and never destroyed:
// the host library may call into us from its own load-time constructor
// (before our static constructors ran) and from its unload-time destructor
// (after they would have been destroyed).
#pragma once

#include <new>
#include <utility>

namespace vcam {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args &&...args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  T &operator*() { return *std::launder(reinterpret_cast<T *>(storage_)); }
  T *operator->() { return &**this; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace vcam
