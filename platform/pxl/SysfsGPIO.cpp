#include "platform/pxl/SysfsGPIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/lcl/EndSignals.h"
#include "platform/lcl/FileErrors.h"
#include "platform/lcl/Scheduler.h"
#include "platform/pxl/BoardRoot.h"

namespace {

// After an export the kernel makes the folder at once, but udev may still be changing the
// files' owner and mode for a moment; writes are retried for this long (ms). The wait runs on
// the scheduler's clock, so a test plays the kernel on virtual time instead of racing it.
constexpr std::uint64_t SettleMs = 500;
constexpr std::uint32_t RetryMs = 5;

int WriteText(const std::string& Path, const std::string& Text)
{
    int Fd = open(Path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (Fd < 0)
        return errno;
    ssize_t N = write(Fd, Text.data(), Text.size());
    int Err = N == static_cast<ssize_t>(Text.size()) ? 0 : (N < 0 ? errno : EIO);
    close(Fd);
    return Err;
}

int ReadText(const std::string& Path, std::string& Out)
{
    int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return errno;
    char Buf[64];
    ssize_t N = read(Fd, Buf, sizeof Buf);
    int Err = N < 0 ? errno : 0;
    close(Fd);
    Out.assign(Buf, N > 0 ? std::size_t(N) : 0);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' '))
        Out.pop_back();
    return Err;
}

bool IsDir(const std::string& Path)
{
    struct stat St {};
    return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Before each retry of the settle wait. Once the program is asked to end, the scheduler's sleep
// no longer waits and a retry would only spin: the wait ends at once, as every wait of the GUI
// thread does then, and the pin stays as far as it got. That is no fault of the pin's, so it
// raises no error of the pin's.
void EndWaitOnRequest()
{
    if (EndRequested())
        throw EEndRequested();
}

[[noreturn]] void Raise(int Pin, const std::string& Action, const std::string& Path, int Err)
{
    throw EGPIOError("GPIO " + std::to_string(Pin) + ": " + FileErrorText(Action, Path, Err));
}

} // namespace

TSysfsGPIO::TSysfsGPIO(const std::string& SystemPath) : FSystemPath(BoardPath(SystemPath))
{
    while (FSystemPath.size() > 1 && FSystemPath.back() == '/')
        FSystemPath.pop_back();
}

int TSysfsGPIO::ChipBase()
{
    if (FChipBase)
        return *FChipBase;
    int Found = INT_MAX;
    if (DIR* D = opendir(FSystemPath.c_str())) {
        while (dirent* E = readdir(D)) {
            std::string Name = E->d_name;
            if (Name.rfind("gpiochip", 0) != 0)
                continue;
            std::string Label, Base;
            if (ReadText(FSystemPath + "/" + Name + "/label", Label) != 0 ||
                (Label != "pinctrl-bcm2835" && Label != "pinctrl-bcm2711"))
                continue;
            if (ReadText(FSystemPath + "/" + Name + "/base", Base) != 0)
                continue;
            char* End = nullptr;
            long Value = std::strtol(Base.c_str(), &End, 10);
            if (End != Base.c_str() && *End == '\0' && Value >= 0 && Value < Found)
                Found = static_cast<int>(Value);
        }
        closedir(D);
    }
    FChipBase = Found == INT_MAX ? 0 : Found;
    return *FChipBase;
}

void TSysfsGPIO::SetPinMode(int Pin, TPinMode Mode)
{
    const std::string Folder = PinFolder(Pin);
    const std::string Direction = Folder + "/direction";
    IScheduler& Clock = CurrentScheduler();
    const std::uint64_t Deadline = Clock.NowMs() + SettleMs;
    const bool Exporting = !IsDir(Folder);
    if (Exporting) {
        const std::string Export = FSystemPath + "/export";
        if (int Err = WriteText(Export, std::to_string(SysfsNumber(Pin))); Err != 0 && Err != EBUSY)
            Raise(Pin, "Unable to export through", Export, Err);
        while (!IsDir(Folder)) {
            EndWaitOnRequest();
            if (Clock.NowMs() >= Deadline)
                throw EGPIOError("GPIO " + std::to_string(Pin) + ": \"" + Folder +
                                 "\" did not appear after export");
            Clock.Sleep(RetryMs);
        }
    }
    const std::string Text = Mode == pmOutput ? "out" : "in";
    for (;;) {
        int Err = WriteText(Direction, Text);
        if (Err == 0)
            return;
        if (!Exporting || (Err != EACCES && Err != ENOENT))
            Raise(Pin, "Unable to write", Direction, Err);
        EndWaitOnRequest();
        if (Clock.NowMs() >= Deadline)
            Raise(Pin, "Unable to write", Direction, Err);
        Clock.Sleep(RetryMs);
    }
}

TPinMode TSysfsGPIO::PinMode(int Pin)
{
    const std::string Direction = PinFolder(Pin) + "/direction";
    std::string Text;
    if (int Err = ReadText(Direction, Text); Err != 0)
        Raise(Pin, "Unable to read", Direction, Err);
    return Text == "in" ? pmInput : pmOutput;
}

TPinValue TSysfsGPIO::PinValue(int Pin)
{
    const std::string Value = PinFolder(Pin) + "/value";
    std::string Text;
    if (int Err = ReadText(Value, Text); Err != 0)
        Raise(Pin, "Unable to read", Value, Err);
    return Text == "1" ? pvHigh : pvLow;
}

void TSysfsGPIO::SetPinValue(int Pin, TPinValue Value)
{
    const std::string Path = PinFolder(Pin) + "/value";
    if (int Err = WriteText(Path, Value == pvHigh ? "1" : "0"); Err != 0)
        Raise(Pin, "Unable to write", Path, Err);
}
