/*
 * Decompresses a package body into a `PageBuffer`. `detect` chooses gzip or zlib from the leading
 * bytes. `inflate` sizes the buffer from a guess and calls libdeflate's one-shot decompressors.
 * Whenever libdeflate reports insufficient space, `grow` enlarges the buffer and the call is
 * repeated, and a size limit bounds both the guess and the growth. A zlib stream is redecoded from
 * its start on each retry, while gzip members are decoded one after another, each appended at the
 * `produced` offset.
 */
#include "engine/content/BodyInflater.h"

#include "engine/content/PackageError.h"

#include <fmt/format.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>

namespace korvanix {

namespace {

// Deflate cannot expand a stream by more than 1032:1; a size field claiming more is a lie.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Lets unique_ptr free the decompressor on every exit, including the throws below.
struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

bool isGzipMember(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// Reads the value as little-endian whatever the host byte order.
uint32_t loadLittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

BodyInflater::Format BodyInflater::detect(std::span<const uint8_t> compressed) {
    if (isGzipMember(compressed)) return Format::Gzip;
    if (compressed.size() >= 2) {
        unsigned cmf = compressed[0], flg = compressed[1];
        // zlib header: method 8 (deflate), window at most 32 KiB, check bits make CMF:FLG a multiple of 31.
        if ((cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0) return Format::Zlib;
    }
    return Format::Unknown;
}

PageBuffer BodyInflater::inflate(std::span<const uint8_t> in, const Options& options) {
    if (in.empty()) throw PackageError("the package has no body after its header");
    Format format = detect(in);
    if (format == Format::Unknown)
        throw PackageError("the body is neither a gzip nor a zlib stream");

    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) throw std::bad_alloc();

    uint64_t limit = options.maximumSize;
    // Small inputs get a tighter limit. A 1000-byte body with the default maximum gets 1000 × 1032
    // + 65536 = 1,097,536 bytes.
    if (in.size() < limit / kMaxDeflateRatio) limit = uint64_t(in.size()) * kMaxDeflateRatio + 65536;

    // A single gzip member names its own size (modulo 4 GiB) in its last four bytes.
    uint64_t guess = format == Format::Gzip && in.size() >= 18 ? loadLittleEndian32(in.data() + in.size() - 4)
                                                               : uint64_t(in.size()) * 4;
    // The 18-byte minimum is a gzip header plus its trailer. A `minimumSize` above the guess
    // raises it. The result is kept between 1 and the limit.
    guess = std::clamp<uint64_t>(std::max(guess, options.minimumSize), 1, std::max<uint64_t>(limit, 1));
    PageBuffer out{static_cast<size_t>(guess)};

    // Throws once the capacity has reached the limit. Otherwise it grows to the larger of double
    // the capacity or `used` plus 64 KiB, capped at the limit: capacity 4096 grows to 69632.
    auto grow = [&](size_t used) {
        if (out.capacity() >= limit)
            throw PackageError(fmt::format("the body decompresses to more than {} bytes", limit));
        uint64_t next = std::max<uint64_t>(uint64_t(out.capacity()) * 2, used + 65536);
        out.reserve(size_t(std::min(next, limit)));
    };

    size_t produced = 0, consumed = 0;
    if (format == Format::Zlib) {
        for (;;) {
            size_t inUsed = 0, outUsed = 0;
            // Each retry decodes the whole stream again from the start of the output buffer.
            auto result = libdeflate_zlib_decompress_ex(decompressor.get(), in.data(), in.size(), out.data(),
                                                        out.capacity(), &inUsed, &outUsed);
            if (result == LIBDEFLATE_SUCCESS) {
                produced = outUsed;
                consumed = inUsed;
                break;
            }
            if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
                throw PackageError("the body's zlib stream is corrupt or truncated");
            grow(out.capacity());
        }
        // Any bytes left after the zlib stream fail the body.
        if (consumed != in.size())
            throw PackageError(fmt::format("{} unexpected bytes follow the body's zlib stream", in.size() - consumed));
    } else {
        int member = 0;
        // `member` counts gzip members from 1. The "unexpected bytes" message names `member - 1`,
        // the last member that decoded.
        while (consumed < in.size()) {
            ++member;
            std::span<const uint8_t> rest = in.subspan(consumed);
            if (!isGzipMember(rest))
                throw PackageError(fmt::format("{} unexpected bytes follow gzip member {} of the body", rest.size(),
                                               member - 1));
            for (;;) {
                size_t inUsed = 0, outUsed = 0;
                // Output for this member starts after `produced`, so a retry redoes only this
                // member.
                auto result = libdeflate_gzip_decompress_ex(decompressor.get(), rest.data(), rest.size(),
                                                            out.data() + produced, out.capacity() - produced,
                                                            &inUsed, &outUsed);
                if (result == LIBDEFLATE_SUCCESS) {
                    produced += outUsed;
                    consumed += inUsed;
                    break;
                }
                if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
                    throw PackageError(fmt::format("gzip member {} of the body is corrupt or truncated", member));
                grow(produced);
            }
            if (options.progress) options.progress(consumed, in.size());
        }
    }
    // Trims the buffer to exactly the decoded length.
    out.resize(produced);
    out.shrinkToFit();
    return out;
}

} // namespace korvanix
