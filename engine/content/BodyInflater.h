#pragma once
// Decompresses a package body in one go with libdeflate. Accepted forms: one gzip member or several
// concatenated ones (read as one continuous stream), or a zlib-wrapped deflate stream. Anything else,
// including bytes after the end of the stream, is an error.
//
// The output goes into a PageBuffer sized from the gzip trailer's length field when it is plausible, so a
// well-formed single-member body is decoded exactly once into memory of exactly its size; other bodies
// grow the buffer (by remapping, not copying) and decode the member again.

#include "engine/platform/PageBuffer.h"

#include <cstdint>
#include <functional>
#include <span>

namespace korvanix {

class BodyInflater {
public:
    enum class Format { Gzip, Zlib, Unknown };

    struct Options {
        // A lower bound of the decompressed size, when the caller knows one.
        uint64_t minimumSize = 0;
        // Bodies that would decompress to more than this fail instead of exhausting memory.
        uint64_t maximumSize = uint64_t(16) << 30;
        // Called with the compressed bytes consumed so far, after each gzip member.
        std::function<void(uint64_t consumed, uint64_t total)> progress;
    };

    static Format detect(std::span<const uint8_t> compressed);
    // Throws PackageError saying what is wrong with the stream.
    static PageBuffer inflate(std::span<const uint8_t> compressed, const Options& options);
    static PageBuffer inflate(std::span<const uint8_t> compressed) { return inflate(compressed, Options{}); }
};

} // namespace korvanix
