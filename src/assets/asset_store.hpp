#pragma once
// The DevTools frontend compiled into the executable: a static table of files
// sorted by path in unsigned byte order.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vorpel::assets {

struct AssetEntry {
    std::string_view path;          // relative, '/'-separated
    std::span<const std::byte> bytes;  // the file, verbatim, in static storage
};

using AssetStore = std::span<const AssetEntry>;

// The compiled-in store (generated at build time).
AssetStore frontend_assets();

// The bytes of the entry whose path equals `path` after every '\' has become '/',
// as a view into static storage; nothing when no entry matches. Matching is
// exact and case-sensitive; nothing is stripped, decoded or resolved.
std::optional<std::span<const std::byte>> find_asset(std::string_view path);

// The same lookup in any store sorted by path as unsigned bytes.
std::optional<std::span<const std::byte>> find_asset(AssetStore store, std::string_view path);

}  // namespace vorpel::assets
