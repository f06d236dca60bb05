// For tests that make a channel connect fail by a descriptor limit that leaves one descriptor
// free: the undefined-behaviour checks of a sanitizer build need two for every checked call
// (they probe memory through a pipe) and then report good objects as bad, so there such a test
// cannot run.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WHERE_CHECKS_NEED_DESCRIPTORS() \
    GTEST_SKIP() << "sanitizer checks need descriptors that this start cannot leave them"
#else
#define SKIP_WHERE_CHECKS_NEED_DESCRIPTORS() static_cast<void>(0)
#endif
