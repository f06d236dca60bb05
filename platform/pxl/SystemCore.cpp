/*
 * Clock and delay both run on CLOCK_MONOTONIC, so wall-clock changes move neither of them.
 */
#include "platform/pxl/SystemCore.h"

#include <time.h>

std::uint64_t TCustomSystemCore::GetTickCount() const
{
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return std::uint64_t(Now.tv_sec) * 1000000u + std::uint64_t(Now.tv_nsec) / 1000u;
}

void TCustomSystemCore::MicroDelay(std::uint32_t Microseconds) const
{
    timespec Wait{static_cast<time_t>(Microseconds / 1000000u), static_cast<long>(Microseconds % 1000000u) * 1000L};
    // clock_nanosleep writes the remaining time back into Wait, so an interrupted sleep resumes
    // for only what is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &Wait, &Wait) != 0) {
    }
}
