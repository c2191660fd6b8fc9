// AlignedMemory: a growable byte block on 64-byte boundaries.
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "rejix/tools.h"

namespace ReJIX::Tools {

namespace {

// std::aligned_alloc wants a size that is a multiple of the alignment, so the request is rounded
// up: 65 bytes ask for 128. The block is released with std::free.
uint8_t* AllocateBlock(std::size_t bytes) {
  const std::size_t rounded =
      (bytes + AlignedMemory::kAlignment - 1) / AlignedMemory::kAlignment * AlignedMemory::kAlignment;
  return static_cast<uint8_t*>(std::aligned_alloc(AlignedMemory::kAlignment, rounded));
}

}  // namespace

AlignedMemory::AlignedMemory(std::size_t size) { Resize(size); }

AlignedMemory::AlignedMemory(const AlignedMemory& other) {
  // If Reserve fails, the copy stays empty and nothing is thrown.
  if (other.size_ && Reserve(other.size_)) {
    std::memcpy(data_, other.data_, other.size_);
    size_ = other.size_;
  }
}

AlignedMemory::AlignedMemory(AlignedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

AlignedMemory& AlignedMemory::operator=(const AlignedMemory& other) {
  if (this == &other) return *this;
  Clear();
  PushData(other.data_, other.size_);
  return *this;
}

AlignedMemory& AlignedMemory::operator=(AlignedMemory&& other) noexcept {
  // Without this test a self-move would free the very block it is about to take over.
  if (this == &other) return *this;
  Free();
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

AlignedMemory::~AlignedMemory() { Free(); }

void AlignedMemory::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool AlignedMemory::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity > kMaxSize) return false;
  // Grow geometrically so that repeated appends stay linear.
  std::size_t grown = capacity_ + capacity_ / 2;
  if (grown < capacity) grown = capacity;
  // The request was checked against kMaxSize above, so this cap cannot push grown below it. A full
  // 128-byte block asked for 129 grows to 192.
  if (grown > kMaxSize) grown = kMaxSize;
  if (grown < 64) grown = 64;
  uint8_t* block = AllocateBlock(grown);
  // The old block is still in place here, so a failed growth loses no contents.
  if (!block) return false;
  if (size_) std::memcpy(block, data_, size_);
  std::free(data_);
  data_ = block;
  capacity_ = grown;
  return true;
}

uint8_t* AlignedMemory::ReserveForNewData(std::size_t n) {
  // Subtracting from kMaxSize keeps a huge n from wrapping size_ + n.
  if (n > kMaxSize - size_ || !Reserve(size_ + n)) return nullptr;
  uint8_t* at = data_ + size_;
  // The new bytes count as content but are not yet written; the caller must fill them.
  size_ += n;
  return at;
}

bool AlignedMemory::PushData(const void* src, std::size_t n) {
  if (n == 0) return true;
  uint8_t* at = ReserveForNewData(n);
  if (!at) return false;
  if (src)
    std::memcpy(at, src, n);
  else
    std::memset(at, 0, n);
  return true;
}

bool AlignedMemory::Resize(std::size_t size) {
  // Shrinking keeps the block and its capacity; growing again zeroes the regained bytes through
  // PushData's null source.
  if (size <= size_) {
    size_ = size;
    return true;
  }
  return PushData(nullptr, size - size_);
}

}  // namespace ReJIX::Tools
