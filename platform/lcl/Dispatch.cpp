#include "platform/lcl/Dispatch.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace {
TExceptionReport& CurrentReport()
{
    static TExceptionReport report;
    return report;
}
}  // namespace

TExceptionReport SetExceptionReport(TExceptionReport Report)
{
    return std::exchange(CurrentReport(), std::move(Report));
}

void ReportException(const std::string& Message)
{
    if (CurrentReport())
        CurrentReport()(Message);
    else
        std::fprintf(stderr, "%s\n", Message.c_str());
}

void DispatchGuarded(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& e) {
        ReportException(e.what());
    } catch (...) {
        ReportException("Unknown error");
    }
}
