// The text of the error of class E that a call raises, or "no error", so a test can compare an
// error's whole message with the expected bytes.
#pragma once

#include <string>

template <class E, class F>
std::string ErrorOf(F&& Call)
{
    try {
        Call();
    } catch (const E& Error) {
        return Error.what();
    }
    return "no error";
}
