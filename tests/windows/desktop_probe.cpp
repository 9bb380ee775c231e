// Test helper: status 0 when the Wine session can create a window, 1 when its
// desktop came up without a display driver.
#include <windows.h>

int main() {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                                    nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 1;
    ::DestroyWindow(window);
    return 0;
}
