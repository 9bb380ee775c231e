#pragma once
// setenv/unsetenv for tests written against POSIX, over the C runtime's
// _putenv_s (which changes the process environment that Windows reads too).
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
