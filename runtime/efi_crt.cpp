// The few C library symbols the compiler may call on its own for aggregate
// copies and zeroing. Only the firmware image links this file; the host
// build has its C library. -ffreestanding keeps these loops from being
// turned back into calls of themselves.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < size; ++i) to[i] = from[i];
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (from < to && to < from + size) {
    while (size-- != 0) to[size] = from[size];
  } else {
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
  }
  return destination;
}

void* memset(void* buffer, int value, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
  return buffer;
}

int memcmp(const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

}  // extern "C"
