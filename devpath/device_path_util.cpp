#include "devpath/device_path_util.h"

#include "print/console.h"
#include "runtime/memory.h"

using namespace efi;

namespace mg {

constinit const EFI_DEVICE_PATH_PROTOCOL EmptyDevicePath = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};

namespace {

// An instance may hold this many nodes before its end node; one more and it
// is taken for a path without an end.
constexpr uint64_t kInstanceNodeLimit = 512;

constexpr uint8_t kUnpackedTypeBit = 0x80;

// The end of an unpacked copy, in its 8-byte slot; the zero fill follows.
constexpr uint8_t kUnpackedEnd[8] = {
    END_DEVICE_PATH_TYPE | kUnpackedTypeBit, END_ENTIRE_DEVICE_PATH_SUBTYPE, 8, 0, 0, 0, 0, 0};

uint8_t* Bytes(void* block) { return static_cast<uint8_t*>(block); }
const uint8_t* Bytes(const void* block) { return static_cast<const uint8_t*>(block); }

void WriteEndNode(uint8_t* at, uint8_t subtype) {
  at[0] = END_DEVICE_PATH_TYPE;
  at[1] = subtype;
  at[2] = 4;
  at[3] = 0;
}

}  // namespace

uint64_t PathSize(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const EFI_DEVICE_PATH_PROTOCOL* node = path;
  while (!EndsPath(node)) node = NextNode(node);
  // The end counts 4 bytes whatever its length bytes say.
  return static_cast<uint64_t>(Bytes(node) - Bytes(path)) + 4;
}

EFI_DEVICE_PATH_PROTOCOL* PathDuplicate(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const uint64_t size = PathSize(path);
  void* copy = PoolAllocate(size);
  if (copy == nullptr) return nullptr;
  MemoryCopy(copy, path, size);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(copy);
}

const EFI_DEVICE_PATH_PROTOCOL* PathNextInstance(const EFI_DEVICE_PATH_PROTOCOL** cursor,
                                                 uint64_t* ret_size) {
  if (*cursor == nullptr) return nullptr;
  const EFI_DEVICE_PATH_PROTOCOL* start = *cursor;
  const EFI_DEVICE_PATH_PROTOCOL* node = start;
  uint64_t count = 0;
  // Any end node ends the instance; a short one ends the path as well.
  while (!IsEndNode(node) && !EndsPath(node)) {
    if (count > kInstanceNodeLimit) {
      // No end in sight: show what was walked and let this node end the
      // instance, so that the walk still moves on.
      HexDump(0, 0, static_cast<uint64_t>(Bytes(node) - Bytes(start)), start);
      break;
    }
    ++count;
    node = NextNode(node);
  }
  *ret_size = static_cast<uint64_t>(Bytes(node) - Bytes(start)) + 4;
  const bool last = node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE || EndsPath(node);
  *cursor = last ? nullptr : NextNode(node);
  return start;
}

uint64_t PathInstanceCount(const EFI_DEVICE_PATH_PROTOCOL* path) {
  const EFI_DEVICE_PATH_PROTOCOL* cursor = path;
  uint64_t count = 0;
  uint64_t size = 0;
  while (PathNextInstance(&cursor, &size) != nullptr) ++count;
  return count;
}

EFI_DEVICE_PATH_PROTOCOL* PathUnpack(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (path == nullptr) return nullptr;

  // The end takes one slot of 8 whatever its length bytes say: copying an
  // end node by its length could read far past the path.
  uint64_t total = sizeof kUnpackedEnd;
  for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !EndsPath(node); node = NextNode(node)) {
    total += UnpackedSlotSize(NodeLength(node));
  }

  void* block = PoolAllocateZeroed(total);
  if (block == nullptr) return nullptr;

  uint8_t* write = Bytes(block);
  for (const EFI_DEVICE_PATH_PROTOCOL* node = path; !EndsPath(node); node = NextNode(node)) {
    const uint64_t length = NodeLength(node);
    const uint64_t slot = UnpackedSlotSize(length);
    MemoryCopy(write, node, length);
    write[0] |= kUnpackedTypeBit;
    write[2] = static_cast<uint8_t>(slot & 0xFF);
    write[3] = static_cast<uint8_t>(slot >> 8);
    write += slot;
  }
  MemoryCopy(write, kUnpackedEnd, sizeof kUnpackedEnd);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(block);
}

EFI_DEVICE_PATH_PROTOCOL* PathAppend(const EFI_DEVICE_PATH_PROTOCOL* first,
                                     const EFI_DEVICE_PATH_PROTOCOL* second) {
  if (first == nullptr && second == nullptr) return PathDuplicate(&EmptyDevicePath);
  if (first == nullptr) return PathDuplicate(second);
  if (second == nullptr) return PathDuplicate(first);

  // Sized by what is written: an end-instance node longer than 4 bytes is
  // written as 4, and the block must hold no byte left unwritten.
  const uint64_t second_size = PathSize(second);
  uint64_t total = 0;
  const EFI_DEVICE_PATH_PROTOCOL* cursor = first;
  uint64_t size = 0;
  while (PathNextInstance(&cursor, &size) != nullptr) total += size + second_size - 4;
  void* block = PoolAllocate(total);
  if (block == nullptr) return nullptr;

  uint8_t* write = Bytes(block);
  cursor = first;
  while (const EFI_DEVICE_PATH_PROTOCOL* instance = PathNextInstance(&cursor, &size)) {
    // The instance's nodes, then the second path over the instance's end
    // node, then an end-instance node over the second path's end.
    MemoryCopy(write, instance, size);
    write += size - 4;
    MemoryCopy(write, second, second_size);
    write += second_size - 4;
    WriteEndNode(write, END_INSTANCE_DEVICE_PATH_SUBTYPE);
    write += 4;
  }
  WriteEndNode(write - 4, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  return static_cast<EFI_DEVICE_PATH_PROTOCOL*>(block);
}

EFI_DEVICE_PATH_PROTOCOL* NodeAppend(const EFI_DEVICE_PATH_PROTOCOL* path,
                                     const EFI_DEVICE_PATH_PROTOCOL* node) {
  if (node == nullptr) return nullptr;
  const uint64_t length = NodeLength(node);
  // A node shorter than its header has no place in a path.
  if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return nullptr;
  void* one_node = PoolAllocate(length + 4);
  if (one_node == nullptr) return nullptr;
  MemoryCopy(one_node, node, length);
  WriteEndNode(Bytes(one_node) + length, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  EFI_DEVICE_PATH_PROTOCOL* result =
      PathAppend(path, static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(one_node));
  PoolFree(one_node);
  return result;
}

}  // namespace mg
