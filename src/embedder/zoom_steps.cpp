/*
 * Steps a zoom factor along a table of presets and limits it to the table's ends.
 */
#include "embedder/zoom_steps.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vorpel::embedder {
namespace {

// Must stay ascending: both searches return their first match.
constexpr std::array PRESETS = {0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 0.8, 0.9, 1.0,
                                1.1,  1.25,      1.5, 1.75,      2.0,  2.5, 3.0, 4.0, 5.0};
// A factor read back from a webview may have drifted by rounding.
constexpr double EPSILON = 0.001;

}  // namespace

double zoom_in(double current) {
    for (double preset : PRESETS) {
        // From 0.9995 the bound is 1.0005, so 1.0 is passed over and 1.1 returned.
        if (preset > current + EPSILON) return preset;
    }
    return PRESETS.back();
}

double zoom_out(double current) {
    for (auto it = PRESETS.rbegin(); it != PRESETS.rend(); ++it) {
        if (*it < current - EPSILON) return *it;
    }
    return PRESETS.front();
}

double clamp_zoom(double factor) {
    // std::clamp would hand NaN back, as its comparisons are all false.
    if (std::isnan(factor)) return DEFAULT_ZOOM;
    return std::clamp(factor, PRESETS.front(), PRESETS.back());
}

}  // namespace vorpel::embedder
