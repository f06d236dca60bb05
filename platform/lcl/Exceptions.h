// Error classes. An error carries the system's own message text and is caught at the event
// loop's dispatch point (see Dispatch.h), where it goes to the error report.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
    std::string Message() const { return what(); }
};
