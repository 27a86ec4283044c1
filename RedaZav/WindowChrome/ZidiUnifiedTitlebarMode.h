#pragma once

// The two title-bar layouts of the suite's windows.
enum class ZidiUnifiedTitlebarMode {
    // A header row shares the band under the window buttons.
    unifiedHeader,
    // A sidebar runs the full window height.
    fullHeightSidebar,
};
