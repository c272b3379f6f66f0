// NoDestructor<T>: a T built in place on first use and never destroyed.
//
// For process-wide objects that code may still reach while a library's
// static objects are being destroyed (the engine's worker is halted during
// unload and still reads the clock, looks names up and opens HTTP sessions).
// The object lives in static storage rather than on the heap, so a leak
// checker finds no lost block once the library unloads.
#ifndef QUORVEL_PLATFORM_COMMON_NO_DESTRUCTOR_H_
#define QUORVEL_PLATFORM_COMMON_NO_DESTRUCTOR_H_

#include <new>
#include <utility>

namespace platform {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args &&...args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  // Trivially destructible on purpose: T's destructor never runs.
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor &) = delete;
  NoDestructor &operator=(const NoDestructor &) = delete;

  T &get() { return *std::launder(reinterpret_cast<T *>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform

#endif  // QUORVEL_PLATFORM_COMMON_NO_DESTRUCTOR_H_
