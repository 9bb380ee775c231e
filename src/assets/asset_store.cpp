#include "assets/asset_store.hpp"

#include <algorithm>
#include <string>

namespace vorpel::assets {

std::optional<std::span<const std::byte>> find_asset(AssetStore store, std::string_view path) {
    // Paths in the store use '/'; a caller may hand us '\' (Windows style).
    // Only such a path needs the key copy.
    std::string key_copy;
    std::string_view key = path;
    if (path.find('\\') != std::string_view::npos) {
        key_copy.assign(path);
        std::ranges::replace(key_copy, '\\', '/');
        key = key_copy;
    }
    if (store.empty()) {
        return std::nullopt;
    }

    // Halve the range down to one entry, then compare that one: always
    // ceil(log2(n)) + 1 comparisons (11 for 640 entries), and no early exit
    // to branch on. string_view compares as unsigned bytes, the table's order.
    std::size_t first = 0;
    std::size_t count = store.size();
    while (count > 1) {
        const std::size_t half = count / 2;
        if (store[first + half].path <= key) {
            first += half;
        }
        count -= half;
    }
    if (store[first].path != key) {
        return std::nullopt;
    }
    return store[first].bytes;
}

std::optional<std::span<const std::byte>> find_asset(std::string_view path) {
    return find_asset(frontend_assets(), path);
}

}  // namespace vorpel::assets
