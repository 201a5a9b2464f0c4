// Argument lists of the format engine: every argument travels in one 64-bit
// slot, read in order through a cursor. Variadic entry points are templates
// that widen each argument into its slot (signed values sign-extended,
// unsigned ones zero-extended, pointers as their address) and pass the
// slots on; C varargs are not used, their layout differs between the host
// and the firmware calling conventions.
#pragma once

#include <stdint.h>

namespace mg {

// The next argument slot of a list.
using ArgCursor = const uint64_t*;

template <typename T>
struct SlotOf {
  static constexpr uint64_t Get(T value) {
    if constexpr (T(-1) < T(0)) {
      return static_cast<uint64_t>(static_cast<int64_t>(value));
    } else {
      return static_cast<uint64_t>(value);
    }
  }
};

template <typename T>
struct SlotOf<T*> {
  static uint64_t Get(T* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
};

template <>
struct SlotOf<decltype(nullptr)> {
  static constexpr uint64_t Get(decltype(nullptr)) { return 0; }
};

// The slots of an argument pack, with one spare zero slot at the end so that
// an empty pack still makes an array.
template <typename... Args>
struct ArgSlots {
  uint64_t values[sizeof...(Args) + 1];
  explicit ArgSlots(Args... args) : values{SlotOf<Args>::Get(args)..., 0} {}
  ArgCursor cursor() const { return values; }
};

}  // namespace mg
