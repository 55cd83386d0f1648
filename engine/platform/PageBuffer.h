#pragma once
// A large, growable byte buffer in its own anonymous memory mapping, for whole-file work such as a package
// body of tens of megabytes. For such sizes the first touch of fresh pages costs far more than filling them
// (about 70 ms for 25 MB with 4 KiB pages, about 8 ms with 2 MiB pages), so buffers from 2 MiB up are
// 2 MiB aligned and advised for transparent huge pages. Growing remaps instead of copying, and pages that
// were never touched cost no memory, so over-reserving is cheap.
//
// Under AddressSanitizer the buffer lives on the sanitised heap instead, so overruns are still caught.
// Not thread-safe; move-only.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvanix {

class PageBuffer {
public:
    // Bytes past capacity() that are always readable, so parsers that read ahead in blocks of up
    // to this size may run over the end of the used bytes.
    static constexpr size_t kPadding = 64;

    PageBuffer() = default;
    explicit PageBuffer(size_t capacity);
    ~PageBuffer();
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    uint8_t* data() { return mData; }
    const uint8_t* data() const { return mData; }
    size_t size() const { return mSize; }
    size_t capacity() const { return mCapacity; }
    std::span<uint8_t> span() { return {mData, mSize}; }
    std::span<const uint8_t> span() const { return {mData, mSize}; }

    // Grows the capacity to at least `capacity`, keeping the contents. Throws std::bad_alloc.
    void reserve(size_t capacity);
    // Sets the used size; grows the capacity when needed.
    void resize(size_t size);
    // Returns the memory past size() (rounded to whole pages) to the system.
    void shrinkToFit();

    // True when this build maps memory itself (false under AddressSanitizer).
    static bool usesMappedMemory();

private:
    void release();

    uint8_t* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    size_t mMappedBytes = 0; // length of the mapping (or allocation), padding included
};

} // namespace korvanix
