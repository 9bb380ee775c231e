#include "platform/clock.hpp"

#include <windows.h>

namespace vorpel::platform {
namespace {

// Not declared by every MinGW-w64: CreateWaitableTimerExW's flag for a timer
// that keeps to the requested time instead of the scheduler's tick.
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;

}  // namespace

MonotonicClock::time_point monotonic_now() {
    LARGE_INTEGER frequency, counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    // Whole seconds and the remainder apart, so that the product cannot overflow.
    const long long seconds = counter.QuadPart / frequency.QuadPart;
    const long long rest = counter.QuadPart % frequency.QuadPart;
    const auto since_start = std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1'000'000'000 / frequency.QuadPart);
    return MonotonicClock::time_point(std::chrono::duration_cast<MonotonicClock::duration>(since_start));
}

void pause_for(std::chrono::milliseconds duration) {
    const HANDLE timer = ::CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS);
    if (timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(duration.count()) * 10'000;  // relative, in 100 ns units
        if (::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            ::WaitForSingleObject(timer, INFINITE);
            ::CloseHandle(timer);
            return;
        }
        ::CloseHandle(timer);
    }
    // Systems older than Windows 10 1803 have no high-resolution timer.
    ::Sleep(static_cast<DWORD>(duration.count()));
}

}  // namespace vorpel::platform
