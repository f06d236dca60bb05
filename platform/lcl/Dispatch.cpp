/*
 * Runs each event handler under a catch-all and turns any escaping exception into a message for
 * the installed report, or for stderr while no report is set.
 */
#include "platform/lcl/Dispatch.h"

#include <exception>
#include <utility>

#include "platform/lcl/ErrorOutput.h"

namespace {
TExceptionReport& CurrentReport()
{
    static TExceptionReport report;
    return report;
}
}  // namespace

TExceptionReport SetExceptionReport(TExceptionReport Report)
{
    // The replaced report comes back so that the caller can put it back later.
    return std::exchange(CurrentReport(), std::move(Report));
}

void ReportException(const std::string& Message)
{
    if (CurrentReport())
        CurrentReport()(Message);
    else
        WriteErrorLine(Message);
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
