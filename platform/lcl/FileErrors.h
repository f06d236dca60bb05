// Errors of file and device access (open, read, write), each carrying the path and the system's
// reason, so an error report says which file failed and why.
#pragma once

#include <string>

#include "platform/lcl/Exceptions.h"

class EInOutError : public Exception {
public:
    // ErrorNumber is the errno value behind the failure, 0 when there is none, so a caller can
    // name the reason without the path or the component that the message carries.
    explicit EInOutError(const std::string& Msg, int ErrorNumber = 0) : Exception(Msg), FErrorNumber(ErrorNumber) {}
    int ErrorNumber() const { return FErrorNumber; }

private:
    int FErrorNumber;
};

class EFOpenError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

class EReadError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

class EWriteError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// "<Action> "<Path>": <reason of ErrorNumber>", e.g. Unable to open file "/dev/mem": No such file
// or directory.
std::string FileErrorText(const std::string& Action, const std::string& Path, int ErrorNumber);
