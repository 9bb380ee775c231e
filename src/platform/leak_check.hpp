#pragma once
// VORPEL_LEAK_CHECK is 1 in builds that carry LeakSanitizer (AddressSanitizer
// includes it), 0 otherwise. Those builds check for leaks in exit_process.

#if defined(__SANITIZE_ADDRESS__)
#define VORPEL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VORPEL_LEAK_CHECK 1
#endif
#endif
#ifndef VORPEL_LEAK_CHECK
#define VORPEL_LEAK_CHECK 0
#endif
