// The test as the press on 127.0.0.2 and as the system that refuses the program's writes into
// "PRESSBUF": the library BRISOLEX_REFUSE_WRITES_LIB, preloaded into the program, fails every
// such write with EIO while the trigger file exists and adds one byte to that file for each.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/app/RelayWire.h"
#include "tests/support/FileText.h"
#include "tests/support/UdpPeer.h"

// Reads and drops what waits in Fd (the companion's end of "PRESSBUF"); the number of bytes.
inline long Drain(int Fd)
{
    long total = 0;
    char buf[4096];
    for (ssize_t n; (n = ::read(Fd, buf, sizeof buf)) > 0;)
        total += n;
    return total;
}

// A value set of the press whose last quantity is Seq.
inline std::vector<float> PressSet(float Seq)
{
    std::vector<float> v(20, 1.0f);
    v[19] = Seq;
    return v;
}

// The program's environment for the refusing library with the trigger file Trigger.
inline std::map<std::string, std::string> RefusingWritesEnv(const std::string& Trigger)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"LD_PRELOAD", BRISOLEX_REFUSE_WRITES_LIB},
            {"BRISOLEX_REFUSE_WRITES", Trigger},
            // The address sanitizer's runtime wants to come first; the library only stands
            // before the C library's write.
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

// Switches the refusal on (a fresh trigger file) and off; counts the writes refused since on.
class RefusedWrites {
public:
    explicit RefusedWrites(std::string Trigger) : FTrigger(std::move(Trigger)) {}
    const std::string& Trigger() const { return FTrigger; }
    void Refuse(bool On)
    {
        if (On)
            WriteText(FTrigger, "");
        else
            ::unlink(FTrigger.c_str());
    }
    long Refused() const
    {
        struct stat st {};
        return ::stat(FTrigger.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }

private:
    std::string FTrigger;
};

// The press: sends numbered sets and counts the program's polls.
class TestPress {
public:
    void SendSet() { FPeer.SendTo(2233, DataFrame(PressSet(static_cast<float>(++Sent)))); }

    // Polls the program sent the press since the last call.
    int PollsReceived()
    {
        FrameCollector c;
        while (auto d = FPeer.Receive(0))
            c.ReceiveBytes(d->Bytes.data(), d->Bytes.size());
        int polls = 0;
        for (const auto& f : c.Frames)
            polls += f.Header == std::string("\x00\x00\x0B", 3);
        return polls;
    }

    int Sent = 0;

private:
    testsupport::UdpPeer FPeer{2233, "127.0.0.2"};
};
