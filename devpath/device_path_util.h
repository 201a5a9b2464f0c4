// Whole device paths: measuring, copying, walking instance by instance,
// unpacking into 8-byte slots and appending. No operation changes or frees
// its arguments; every path returned is a new pool block of the caller's.
#pragma once

#include "efi/device_path.h"
#include "runtime/app_globals.h"

namespace mg {

// The path of the end-entire node alone: one instance without nodes.
extern const efi::EFI_DEVICE_PATH_PROTOCOL EmptyDevicePath;

// The node's length, read byte by byte: a node may begin at any address.
[[nodiscard]] inline uint16_t NodeLength(const efi::EFI_DEVICE_PATH_PROTOCOL* node) {
  return static_cast<uint16_t>(node->Length[0] | (node->Length[1] << 8));
}

[[nodiscard]] inline const efi::EFI_DEVICE_PATH_PROTOCOL* NextNode(
    const efi::EFI_DEVICE_PATH_PROTOCOL* node) {
  return reinterpret_cast<const efi::EFI_DEVICE_PATH_PROTOCOL*>(
      reinterpret_cast<const uint8_t*>(node) + NodeLength(node));
}

// Type tests look at the low seven bits: unpacked copies set the top one.
[[nodiscard]] inline uint8_t NodeType(const efi::EFI_DEVICE_PATH_PROTOCOL* node) {
  return node->Type & 0x7F;
}

// Ends an instance, whatever the subtype.
[[nodiscard]] inline bool IsEndNode(const efi::EFI_DEVICE_PATH_PROTOCOL* node) {
  return NodeType(node) == efi::END_DEVICE_PATH_TYPE;
}

// Ends the whole path.
[[nodiscard]] inline bool IsEndEntireNode(const efi::EFI_DEVICE_PATH_PROTOCOL* node) {
  return IsEndNode(node) && node->SubType == efi::END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Where every walk stops: the end-entire node, or a node too short for its
// own header. Paths may come from firmware or other images, and stepping by
// a length below 4 would loop forever or land inside the node.
[[nodiscard]] inline bool EndsPath(const efi::EFI_DEVICE_PATH_PROTOCOL* node) {
  return IsEndEntireNode(node) || NodeLength(node) < sizeof(efi::EFI_DEVICE_PATH_PROTOCOL);
}

// Bytes from the first byte up to the node that ends the path, plus 4.
[[nodiscard]] uint64_t PathSize(const efi::EFI_DEVICE_PATH_PROTOCOL* path);

// A copy of the path's PathSize bytes, or null.
[[nodiscard]] efi::EFI_DEVICE_PATH_PROTOCOL* PathDuplicate(
    const efi::EFI_DEVICE_PATH_PROTOCOL* path);

// Returns the instance at `*cursor` and its size (end node counted as 4
// bytes), and moves the cursor to the next instance or to null after the
// last; a node shorter than 4 bytes ends the instance and the path. A null
// cursor returns null and writes nothing. An instance that runs
// past 513 nodes is dumped to the console and cut at its 514th node.
const efi::EFI_DEVICE_PATH_PROTOCOL* PathNextInstance(const efi::EFI_DEVICE_PATH_PROTOCOL** cursor,
                                                      uint64_t* ret_size);

// The number of instances; 0 for null.
[[nodiscard]] uint64_t PathInstanceCount(const efi::EFI_DEVICE_PATH_PROTOCOL* path);

// The slot a node of `length` bytes takes in an unpacked copy.
[[nodiscard]] constexpr uint64_t UnpackedSlotSize(uint64_t length) {
  return (length + 7) & ~uint64_t{7};
}

// The same nodes, each in a zero-filled slot of its length rounded up to 8,
// the slot size in its length bytes and the top bit of its type set, then
// FF FF 08 00 and four zeros for the end; null for a null path or an
// exhausted pool.
[[nodiscard]] efi::EFI_DEVICE_PATH_PROTOCOL* PathUnpack(const efi::EFI_DEVICE_PATH_PROTOCOL* path);

// Every instance of `first` followed by the whole of `second`; a null path
// makes it a copy of the other (of EmptyDevicePath when both are null).
// Null when the pool is exhausted.
[[nodiscard]] efi::EFI_DEVICE_PATH_PROTOCOL* PathAppend(
    const efi::EFI_DEVICE_PATH_PROTOCOL* first, const efi::EFI_DEVICE_PATH_PROTOCOL* second);

// The path (null standing for EmptyDevicePath) with `node` added to every
// instance; null for a null node, one shorter than 4 bytes, or when the pool
// is exhausted.
[[nodiscard]] efi::EFI_DEVICE_PATH_PROTOCOL* NodeAppend(const efi::EFI_DEVICE_PATH_PROTOCOL* path,
                                                        const efi::EFI_DEVICE_PATH_PROTOCOL* node);

}  // namespace mg
