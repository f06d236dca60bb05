// What a fixture's helper throws when it cannot set up what the test needs. gtest's ASSERT in a
// helper only leaves the helper, and the test body would go on with a board, a process or a
// window that is not there; thrown, this ends the test that called the helper with its text,
// and the other tests of the binary still run.
#pragma once

#include <stdexcept>
#include <string>

namespace testsupport {

struct FixtureFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws a FixtureFailure with What unless Holds.
inline void Require(bool Holds, const std::string& What)
{
    if (!Holds)
        throw FixtureFailure(What);
}

}  // namespace testsupport
