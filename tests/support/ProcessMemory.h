#pragma once

#include <QtGlobal>

#include <sys/types.h>

namespace ovra::test {

#ifdef OVRA_SANITIZE
// The sanitizers' shadow memory and quarantine make resident memory say
// nothing about the code under test.
inline constexpr bool kMeasuresMemory = false;
#else
inline constexpr bool kMeasuresMemory = true;
#endif

// A size the status of this process, or of another of this user's (a
// helper), gives in kilobytes ("VmHWM", "VmSize"…); -1 when it gives none.
qint64 statusKilobytes(const char* field, pid_t process = 0);
// Peak resident memory in kilobytes since the last resetPeak().
qint64 peakKilobytes();
void resetPeak();

} // namespace ovra::test
