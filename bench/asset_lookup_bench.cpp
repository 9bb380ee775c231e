// find_asset over every path of the store, side by side with a hash map
// lookup of the same keys. Each benchmark reports "per_lookup", the time of one
// lookup (the iteration time divided by the number of keys).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/asset_store.hpp"

namespace vorpel::assets {
namespace {

// Keys in storage of their own, as a request handler would hold them.
std::vector<std::string> all_paths(bool backslashes) {
    std::vector<std::string> keys;
    for (const AssetEntry& entry : frontend_assets()) {
        std::string key(entry.path);
        if (backslashes) {
            std::ranges::replace(key, '/', '\\');
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

void report_per_lookup(benchmark::State& state, std::size_t keys) {
    state.counters["per_lookup"] = benchmark::Counter(static_cast<double>(keys),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// With `backslashes`, every separator is written as '\' and each lookup
// makes its key copy.
void find_asset_all_paths(benchmark::State& state, bool backslashes) {
    const std::vector<std::string> keys = all_paths(backslashes);
    for (auto _ : state) {
        for (const std::string& key : keys) {
            benchmark::DoNotOptimize(find_asset(key));
        }
    }
    report_per_lookup(state, keys.size());
}
BENCHMARK_CAPTURE(find_asset_all_paths, slashes, false);
BENCHMARK_CAPTURE(find_asset_all_paths, backslashes, true);

void unordered_map_all_paths(benchmark::State& state) {
    std::unordered_map<std::string_view, std::span<const std::byte>> map;
    for (const AssetEntry& entry : frontend_assets()) {
        map.emplace(entry.path, entry.bytes);
    }
    const std::vector<std::string> keys = all_paths(false);
    for (auto _ : state) {
        for (const std::string& key : keys) {
            const auto found = map.find(key);
            benchmark::DoNotOptimize(found == map.end() ? std::span<const std::byte>{} : found->second);
        }
    }
    report_per_lookup(state, keys.size());
}
BENCHMARK(unordered_map_all_paths);

}  // namespace
}  // namespace vorpel::assets
