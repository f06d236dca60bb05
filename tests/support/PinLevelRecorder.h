// Records every level written to some GPIO lines of a simulated board, per line and in the order
// of the writes across all of them: the value files become FIFOs held open for reading, so each
// "0" or "1" written stays in its pipe, and one inotify queue over the FIFOs tells which line
// each write went to, in the order they were made (a pipe per line cannot tell that). Works for
// the program in another process as for one in the test's own.
// Also the check of the relay's start-up SPI frame (four bytes of 128) and of the pins' directions.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FileText.h"
#include "tests/support/SimBoard.h"
#include "tests/support/SpiFrames.h"

class PinLevelRecorder {
public:
    PinLevelRecorder(const SimBoard& Board, const std::vector<int>& Pins) : FBoard(Board)
    {
        FWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FWatch < 0)
            throw std::runtime_error("inotify_init1");
        for (int pin : Pins) {
            const std::string v = ValueFile(pin);
            std::filesystem::remove(v);
            if (::mkfifo(v.c_str(), 0644) != 0)
                throw std::runtime_error("mkfifo " + v);
            const int fd = ::open(v.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("open " + v);
            FFds[pin] = fd;
            // The board kit opens, writes and closes a value file for each level, so a write's
            // IN_MODIFY always lies between IN_OPEN events and is never merged with the next.
            const int wd = ::inotify_add_watch(FWatch, v.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE);
            if (wd < 0)
                throw std::runtime_error("inotify_add_watch " + v);
            FPinOf[wd] = pin;
        }
    }
    ~PinLevelRecorder()
    {
        for (auto& [pin, fd] : FFds)
            ::close(fd);
        ::close(FWatch);
    }
    PinLevelRecorder(const PinLevelRecorder&) = delete;
    PinLevelRecorder& operator=(const PinLevelRecorder&) = delete;

    // The levels written to Pin since the last call, e.g. "101".
    std::string Levels(int Pin)
    {
        Collect();
        return std::exchange(FLevels[Pin], {});
    }

    // Every level written to the recorded pins since the last call, in the order of the writes.
    // A write whose level is not in its pipe (or the other way round) shows as '?'.
    std::vector<PinChange> Changes()
    {
        Collect();
        std::vector<PinChange> out = std::move(FOrdered);
        FOrdered.clear();
        return out;
    }

    std::string Direction(int Pin) const
    {
        return ReadText(FBoard.Path("/sys/class/gpio/gpio" + std::to_string(Pin) + "/direction"));
    }

    // The start-up frame on data 20, clock 21 and chip select 26 (recorded from the start): chip
    // select driven high when the port is made, then low for 32 bits of 10000000 with a low-high
    // clock each, then high; the SPI lines outputs and the key pins inputs. Across the lines:
    // chip select falls before the first clock pulse begins, the data line holds still while
    // the clock is low, and chip select rises only after the last rising edge.
    void ExpectStartUpFrame()
    {
        const std::vector<PinChange> order = Changes();
        std::string clock = "1";
        for (int i = 0; i < 32; ++i)
            clock += "01";
        EXPECT_EQ(Levels(20), "10000000100000001000000010000000");
        EXPECT_EQ(Levels(21), clock);
        EXPECT_EQ(Levels(26), "101");
        EXPECT_EQ(SpiFrames(order, 21, 20, 26), std::vector<std::string>{"10000000100000001000000010000000"});
        const auto first = [&](PinChange C) { return std::find(order.begin(), order.end(), C) - order.begin(); };
        const auto last = [&](PinChange C) {
            return order.rend() - std::find(order.rbegin(), order.rend(), C) - 1;
        };
        EXPECT_LT(first({26, '0'}), first({21, '0'})) << "chip select fell after the clock's first pulse began";
        EXPECT_GT(last({26, '1'}), last({21, '1'})) << "chip select rose before the clock's last rising edge";
        EXPECT_EQ(std::count(order.begin(), order.end(), PinChange{-1, '?'}), 0)
            << "a write to a recorded pin was seen without its level";
        for (const auto& [pin, waiting] : FUnordered)
            EXPECT_TRUE(waiting.empty()) << "GPIO " << pin << ": levels written without a write seen";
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

    // Takes in what the pipes and the event queue hold. A writer fills its pipe before its
    // IN_MODIFY is queued, so a level may be waiting for its event, never the other way round.
    void Collect()
    {
        for (auto& [pin, fd] : FFds) {
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
                FLevels[pin].append(buf, static_cast<std::size_t>(n));
                FUnordered[pin].insert(FUnordered[pin].end(), buf, buf + n);
            }
        }
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(FWatch, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    FOrdered.push_back({-1, '?'});
                    continue;
                }
                if (!(e->mask & IN_MODIFY))
                    continue;
                const int pin = FPinOf.at(e->wd);
                auto& waiting = FUnordered[pin];
                if (waiting.empty()) {
                    FOrdered.push_back({-1, '?'});
                    continue;
                }
                FOrdered.push_back({pin, waiting.front()});
                waiting.pop_front();
            }
        }
    }

    const SimBoard& FBoard;
    int FWatch = -1;
    std::map<int, int> FFds;
    std::map<int, int> FPinOf;  // watch descriptor -> pin
    std::map<int, std::string> FLevels;
    std::map<int, std::deque<char>> FUnordered;
    std::vector<PinChange> FOrdered;
};
