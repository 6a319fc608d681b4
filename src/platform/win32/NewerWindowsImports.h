// What NewerWindowsImports.cpp offers besides the import slots it fills: the fallbacks that a
// test can compare with the functions they stand in for.
#pragma once

#include <sys/stat.h>

namespace tindra::win32 {

// _fstat64 for msvcrt.dll before XP: _fstati64's answer with its 32-bit times widened.
int fstat64ThroughFstati64(int descriptor, struct _stat64* status);

}  // namespace tindra::win32
