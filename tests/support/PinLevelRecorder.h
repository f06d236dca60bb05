// Records every level written to some GPIO lines of a simulated board, in order, per line: their
// value files become FIFOs held open for reading, so each "0" or "1" written stays in the pipe.
// Also the check of the relay's start-up SPI frame (four bytes of 128) and of the pins' directions.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/FileText.h"
#include "tests/support/SimBoard.h"

class PinLevelRecorder {
public:
    PinLevelRecorder(const SimBoard& Board, const std::vector<int>& Pins) : FBoard(Board)
    {
        for (int pin : Pins) {
            const std::string v = ValueFile(pin);
            std::filesystem::remove(v);
            if (::mkfifo(v.c_str(), 0644) != 0)
                throw std::runtime_error("mkfifo " + v);
            const int fd = ::open(v.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("open " + v);
            FFds[pin] = fd;
        }
    }
    ~PinLevelRecorder()
    {
        for (auto& [pin, fd] : FFds)
            ::close(fd);
    }
    PinLevelRecorder(const PinLevelRecorder&) = delete;
    PinLevelRecorder& operator=(const PinLevelRecorder&) = delete;

    // The levels written to Pin since the last call, e.g. "101".
    std::string Levels(int Pin)
    {
        std::string s;
        char buf[4096];
        for (ssize_t n; (n = ::read(FFds.at(Pin), buf, sizeof buf)) > 0;)
            s.append(buf, static_cast<std::size_t>(n));
        return s;
    }

    std::string Direction(int Pin) const
    {
        return ReadText(FBoard.Path("/sys/class/gpio/gpio" + std::to_string(Pin) + "/direction"));
    }

    // The start-up frame on data 20, clock 21 and chip select 26 (recorded from the start): chip
    // select driven high when the port is made, then low for 32 bits of 10000000 with a low-high
    // clock each, then high; the SPI lines outputs and the key pins inputs.
    void ExpectStartUpFrame()
    {
        std::string clock = "1";
        for (int i = 0; i < 32; ++i)
            clock += "01";
        EXPECT_EQ(Levels(20), "10000000100000001000000010000000");
        EXPECT_EQ(Levels(21), clock);
        EXPECT_EQ(Levels(26), "101");
        for (int pin : {20, 21, 26})
            EXPECT_EQ(Direction(pin), "out") << "GPIO " << pin;
        for (int pin : {17, 18, 27})
            EXPECT_EQ(Direction(pin), "in") << "GPIO " << pin;
    }

private:
    std::string ValueFile(int Pin) const
    {
        return FBoard.Path("/sys/class/gpio/gpio" + std::to_string(Pin) + "/value");
    }

    const SimBoard& FBoard;
    std::map<int, int> FFds;
};
