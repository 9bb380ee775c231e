#pragma once
// The zoom levels the frontend steps through with Ctrl+plus and Ctrl+minus:
// the browser's own presets, from 25 % to 500 %.

namespace vorpel::embedder {

inline constexpr double DEFAULT_ZOOM = 1.0;

// The next preset above `current`, or the largest.
double zoom_in(double current);
// The next preset below `current`, or the smallest.
double zoom_out(double current);
// `factor` if it lies within the presets' range, else the nearest end; 1.0 for NaN.
double clamp_zoom(double factor);

}  // namespace vorpel::embedder
