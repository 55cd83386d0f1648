#pragma once
// Writes a built asset table out as one C++ source that defines `const AssetTableData& <name>()` in
// namespace korvanix. Small blocks become byte arrays; large ones are written beside the source as
// files and pulled in with the assembler's .incbin: g++ 12 spends 16 s and 600 MB on a 5 MB array
// initialiser (so over a minute and gigabytes for a 20 MB package) but 0.4 s on 20 MB through .incbin.
// The source names each such file together with its SHA-256, so a compiler cache sees a changed block
// as a changed source.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/embed_assets/AssetTableBuilder.h"

namespace korvanix {

struct AssetSourceOptions {
    std::string functionName = "builtInAssetTableData";
    // Where the .incbin files go; must be given when any block reaches incbinThreshold.
    std::filesystem::path blobDirectory;
    // Blocks of at least this many compressed bytes go through .incbin (ELF and COFF assemblers);
    // 0 keeps every block as a C++ array, for compilers without GNU inline assembly.
    uint64_t incbinThreshold = 64 * 1024;
};

// Throws std::runtime_error when a blob file cannot be written or the function name is no identifier.
std::string writeAssetTableSource(const BuiltAssetTable& table, const AssetSourceOptions& options);

} // namespace korvanix
