#include "engine/embedded/AssetTable.h"

namespace korvanix {

// The host's build generates builtInAssetTableData() (korvanix_embed_assets in host/CMakeLists.txt).
const AssetTable& AssetTable::builtIn() {
    static const AssetTable table(builtInAssetTableData());
    return table;
}

} // namespace korvanix
