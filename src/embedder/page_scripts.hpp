#pragma once
// The scripts the embedder puts into the frontend's page, compiled in from
// src/embedder/scripts/ (tools/embed_scripts.py).

#include <string_view>

namespace vorpel::embedder {

// The DevToolsHost binding, with placeholders __VORPEL_TOKEN__, __VORPEL_POST__,
// __VORPEL_ZOOM__, __VORPEL_PLATFORM__ and __VORPEL_REPORT_ERRORS__.
extern const std::string_view DEVTOOLS_HOST_BINDING_SCRIPT;
// Fixes for the engine differences of a frontend built for Chromium.
extern const std::string_view ENGINE_FIXES_SCRIPT;
// Runs after the adapter.
extern const std::string_view AFTER_ADAPTER_SCRIPT;

}  // namespace vorpel::embedder
