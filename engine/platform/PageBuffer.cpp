/*
 * Implements the buffer with one of two backends chosen at compile time: the heap through realloc
 * under AddressSanitizer or off Linux, and otherwise anonymous mmap mappings grown through
 * mapPages and mremap. Both backends keep mMappedBytes as the real allocation length, which is
 * capacity plus kPadding or more. release and shrinkToFit depend on that length.
 */
#include "engine/platform/PageBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANIX_PAGEBUFFER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANIX_PAGEBUFFER_HEAP 1
#endif
#endif
#if !defined(KORVANIX_PAGEBUFFER_HEAP) && !defined(__linux__)
// Non-Linux builds also take the heap path, since the mapped path relies on mremap.
#define KORVANIX_PAGEBUFFER_HEAP 1
#endif

#ifndef KORVANIX_PAGEBUFFER_HEAP
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace korvanix {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

#ifndef KORVANIX_PAGEBUFFER_HEAP
size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUp(size_t n, size_t to) {
    // Guards n + to - 1 against wrapping; for example, roundUp(4160, 4096) = 8192.
    if (n > SIZE_MAX - to) throw std::bad_alloc();
    return (n + to - 1) / to * to;
}

// An anonymous mapping of `length` bytes; from 2 MiB up it starts on a 2 MiB boundary and is advised for
// transparent huge pages (the kernel only backs aligned 2 MiB ranges with huge pages).
uint8_t* mapPages(size_t length) {
    if (length < kHugePage) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<uint8_t*>(p);
    }
    // Over-maps by 2 MiB and then trims. For a length of 4 MiB with start 1 MiB past a 2 MiB
    // boundary, span is 6 MiB, and 1 MiB is cut from the head and 1 MiB from the tail.
    size_t span = length + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    size_t tail = (start + span) - (aligned + length);
    if (tail) munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}
#endif

} // namespace

bool PageBuffer::usesMappedMemory() {
#ifdef KORVANIX_PAGEBUFFER_HEAP
    return false;
#else
    return true;
#endif
}

PageBuffer::PageBuffer(size_t capacity) { reserve(capacity); }

PageBuffer::~PageBuffer() { release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : mData(std::exchange(other.mData, nullptr)), mSize(std::exchange(other.mSize, 0)),
      mCapacity(std::exchange(other.mCapacity, 0)), mMappedBytes(std::exchange(other.mMappedBytes, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        // Frees this buffer's memory before taking over the other's, and leaves the source empty.
        release();
        mData = std::exchange(other.mData, nullptr);
        mSize = std::exchange(other.mSize, 0);
        mCapacity = std::exchange(other.mCapacity, 0);
        mMappedBytes = std::exchange(other.mMappedBytes, 0);
    }
    return *this;
}

void PageBuffer::release() {
    if (!mData) return;
#ifdef KORVANIX_PAGEBUFFER_HEAP
    std::free(mData);
#else
    munmap(mData, mMappedBytes);
#endif
    mData = nullptr;
    mSize = mCapacity = mMappedBytes = 0;
}

void PageBuffer::reserve(size_t capacity) {
    if (mData && capacity <= mCapacity) return;
    // Caps capacity at half the address range, so capacity + kPadding and the 1.5x growth in
    // resize cannot overflow.
    if (capacity > SIZE_MAX / 2) throw std::bad_alloc();
#ifdef KORVANIX_PAGEBUFFER_HEAP
    size_t bytes = capacity + kPadding;
    auto* grown = static_cast<uint8_t*>(std::realloc(mData, bytes));
    if (!grown) throw std::bad_alloc();
    // Zeroes everything from the old capacity onward, padding included; on the first call
    // mCapacity is 0, so the whole block is cleared.
    std::memset(grown + mCapacity, 0, bytes - mCapacity);
    mData = grown;
    mMappedBytes = bytes;
    mCapacity = capacity;
#else
    // Example with 4 KiB pages: reserve(4096) maps 8192 bytes, and capacity becomes 8128.
    size_t length = roundUp(capacity + kPadding, pageSize());
    uint8_t* mapped = mapPages(length);
    if (mData) {
        // Move the old pages into the start of the new mapping: page tables move, bytes are not copied.
        void* moved = mremap(mData, mMappedBytes, mMappedBytes, MREMAP_MAYMOVE | MREMAP_FIXED, mapped);
        if (moved == MAP_FAILED) {
            // The fallback copies only the used bytes, so the rest of the new mapping stays zero.
            std::memcpy(mapped, mData, mSize);
            munmap(mData, mMappedBytes);
        }
    }
    mData = mapped;
    mMappedBytes = length;
    mCapacity = length - kPadding;
#endif
}

void PageBuffer::resize(size_t size) {
    // Grows by at least half again: with capacity 1000, resize(1200) reserves 1500. It also
    // allocates on an empty buffer, so data() is non-null after resize(0).
    if (size > mCapacity || !mData) reserve(std::max(size, mCapacity + mCapacity / 2));
    mSize = size;
}

void PageBuffer::shrinkToFit() {
    if (!mData) return;
#ifdef KORVANIX_PAGEBUFFER_HEAP
    size_t bytes = mSize + kPadding;
    if (bytes >= mMappedBytes) return;
    auto* shrunk = static_cast<uint8_t*>(std::realloc(mData, bytes));
    // A failed realloc leaves the old block and all sizes untouched.
    if (!shrunk) return;
    mData = shrunk;
    mMappedBytes = bytes;
    mCapacity = mSize;
#else
    // Example with 4 KiB pages: size 10000 keeps 12288 bytes, giving capacity 12224.
    size_t keep = roundUp(mSize + kPadding, pageSize());
    if (keep >= mMappedBytes) return;
    munmap(mData + keep, mMappedBytes - keep);
    mMappedBytes = keep;
    mCapacity = keep - kPadding;
#endif
}

} // namespace korvanix
