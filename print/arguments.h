// Argument lists of the format engine: every argument travels in one 64-bit
// slot, read in order through a cursor. Variadic entry points are templates
// that widen each argument into its slot (signed values sign-extended,
// unsigned ones zero-extended, pointers as their address) and pass the
// slots on; C varargs are not used, their layout differs between the host
// and the firmware calling conventions.
#pragma once

#include <stdint.h>

namespace mg {

// The next argument slot of a list. Every function that takes a list also
// takes its slot count: a format may ask for more slots than it was given
// (a message text from the firmware, say), and those read as 0.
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

// The slots of an argument pack, and their count.
template <typename... Args>
struct ArgSlots {
  static constexpr uint64_t count = sizeof...(Args);
  uint64_t values[count];
  explicit ArgSlots(Args... args) : values{SlotOf<Args>::Get(args)...} {}
  ArgCursor cursor() const { return values; }
};

// No arguments: no array, and a count of 0 means nothing is ever read.
template <>
struct ArgSlots<> {
  static constexpr uint64_t count = 0;
  ArgCursor cursor() const { return nullptr; }
};

}  // namespace mg
