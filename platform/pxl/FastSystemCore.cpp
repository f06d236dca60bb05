// Offsets past 2 GiB (0xFE003000) need a 64-bit off_t on 32-bit boards too.
#define _FILE_OFFSET_BITS 64

#include "platform/pxl/FastSystemCore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/lcl/FileErrors.h"
#include "platform/pxl/BoardRoot.h"

namespace {

constexpr std::size_t MapLength = 4096;
constexpr const char* SocRanges = "/proc/device-tree/soc/ranges";

std::uint32_t BE32(const std::string& B, std::size_t At)
{
    auto U = [&](std::size_t I) { return std::uint32_t(static_cast<unsigned char>(B[At + I])); };
    return U(0) << 24 | U(1) << 16 | U(2) << 8 | U(3);
}

std::string Hex(std::uint64_t V)
{
    char Buf[24];
    std::snprintf(Buf, sizeof Buf, "0x%llX", static_cast<unsigned long long>(V));
    return Buf;
}

bool ReadWhole(const std::string& Path, std::string& Out)
{
    std::ifstream F(Path, std::ios::binary);
    if (!F)
        return false;
    std::stringstream S;
    S << F.rdbuf();
    Out = S.str();
    return true;
}

} // namespace

std::uint64_t TFastSystemCore::ParseSocRanges(const std::string& Bytes)
{
    // Cell 0 is the child (bus) address 0x7E000000; the parent address follows, in one cell on
    // 32-bit device trees and two (high cell first) on the BCM2711.
    if (Bytes.size() < 8)
        return 0;
    std::uint32_t First = BE32(Bytes, 4);
    if (First >= 0x100 || Bytes.size() < 12)
        return First;
    return std::uint64_t(First) << 32 | BE32(Bytes, 8);
}

std::uint64_t TFastSystemCore::DetectPeripheralBase()
{
    std::string Bytes;
    for (const std::string& Path : {BoardPath(SocRanges), std::string(SocRanges)})
        if (ReadWhole(Path, Bytes))
            if (std::uint64_t Base = ParseSocRanges(Bytes))
                return Base;
    return DefaultPeripheralBase;
}

TFastSystemCore::TFastSystemCore()
{
    const std::string Path = BoardPath("/dev/mem");
    FBase = DetectPeripheralBase();
    const std::uint64_t Offset = FBase + SystemTimerOffset;
    const std::string Where = "the system timer at " + Hex(Offset);

    FFd = open(Path.c_str(), O_RDONLY | O_SYNC | O_CLOEXEC);
    if (FFd < 0)
        throw ESystemCoreError(FileErrorText("Unable to open", Path, errno) + " (needed to map " + Where + ")");
    struct stat St {};
    // Reading a mapping beyond the end of a plain file kills the process (SIGBUS), so a
    // simulated dev/mem must reach past the timer.
    if (fstat(FFd, &St) == 0 && S_ISREG(St.st_mode) &&
        static_cast<std::uint64_t>(St.st_size) < Offset + MapLength) {
        close(FFd);
        FFd = -1;
        throw ESystemCoreError("\"" + Path + "\" is too small (" + std::to_string(St.st_size) +
                               " bytes) to hold " + Where);
    }
    void* Map = mmap(nullptr, MapLength, PROT_READ, MAP_SHARED, FFd, static_cast<off_t>(Offset));
    if (Map == MAP_FAILED) {
        int Err = errno;
        close(FFd);
        FFd = -1;
        throw ESystemCoreError(FileErrorText("Unable to map " + Where + " from", Path, Err));
    }
    FTimer = static_cast<volatile std::uint32_t*>(Map);
}

TFastSystemCore::~TFastSystemCore()
{
    if (FTimer)
        munmap(const_cast<std::uint32_t*>(FTimer), MapLength);
    if (FFd >= 0)
        close(FFd);
}

std::uint64_t TFastSystemCore::SystemTimerValue() const
{
    // CLO at +4, CHI at +8: read the high word around the low one so a carry in between is seen.
    std::uint32_t Hi, Lo;
    do {
        Hi = FTimer[2];
        Lo = FTimer[1];
    } while (Hi != FTimer[2]);
    return std::uint64_t(Hi) << 32 | Lo;
}
