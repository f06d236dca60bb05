// The house of the end-to-end tests: the real program copied onto a fresh simulated board (so
// its configuration file and measuring-data folder are the board's), started with the
// environment every run gives it, and, at each test's end, the program stopped and its board
// and the fixed FIFOs taken away whatever the test left. BRISOLEX_RELAY names the program.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/Processes.h"
#include "tests/support/SimBoard.h"

inline const char* const Title = "BRISOLEX 1.0.0.20";
inline const char* const ValuesFifo = "/tmp/PRESSBUF";
inline const char* const ReturnFifo = "/tmp/PRESSBUF_RET";

// Bounds of the waits for the program: generous, as a loaded machine (or a sanitizer build)
// may take many seconds to start it, map a window or end it.
constexpr int StartMs = 60000;
constexpr int EndMs = 20000;
// Bound of the waits for what the running program does in reply to the test.
constexpr int ReplyMs = 10000;

inline bool Exists(const char* Path)
{
    struct stat st {};
    return ::lstat(Path, &st) == 0;
}

inline bool IsFifo(const char* Path)
{
    struct stat st {};
    return ::lstat(Path, &st) == 0 && S_ISFIFO(st.st_mode);
}

class RelayOnBoardTest : public ::testing::Test {
protected:
    // A fresh board made with Options (those of tools/make_sim_board.sh), the program of an
    // earlier one stopped; gives the path of the program's copy on it.
    std::string NewBoard(const std::string& Options)
    {
        Relay.Stop();
        Board = std::make_unique<SimBoard>(Options);
        const std::string exe = Board->Root() + "/brisolex";
        std::filesystem::copy_file(BRISOLEX_RELAY, exe);
        return exe;
    }

    // Starts Argv (the copy, or a command that runs it) on the board, with the socket bound to
    // 127.0.0.1, the FIFOs in /tmp and Env on top; its output goes to relay.log on the board, or
    // to the descriptor OutFd when that is given.
    void StartOnBoard(const std::vector<std::string>& Argv, const std::map<std::string, std::string>& Env = {},
                      int OutFd = -1)
    {
        // A sanitizer build's leak checker lists the suppressions it used after the program's
        // own last line; left out, the program's last line stays the last.
        const char* lsan = std::getenv("LSAN_OPTIONS");
        std::map<std::string, std::string> env = {{"BRISOLEX_BOARD_ROOT", Board->Root()},
                                                  {"BRISOLEX_UDP_BIND", "127.0.0.1"},
                                                  {"LSAN_OPTIONS", std::string(lsan ? lsan : "") + ":print_suppressions=0"},
                                                  {"TMPDIR", ""},
                                                  {"TEMP", ""},
                                                  {"TMP", ""}};
        for (const auto& [name, value] : Env)
            env[name] = value;
        Relay = ChildProcess::Start(Argv, env, Board->Root() + "/relay.log", OutFd);
    }

    // Opens "PRESSBUF" for reading as the companion does, without waiting for sets; it is
    // closed at the test's end. Gives the descriptor, or -1.
    int OpenCompanion()
    {
        Companion = ::open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return Companion;
    }

    void TearDown() override
    {
        if (Companion >= 0)
            ::close(Companion);
        Companion = -1;
        Relay.Stop();
        Board.reset();
        ::unlink(ValuesFifo);
        ::unlink(ReturnFifo);
    }

    std::unique_ptr<SimBoard> Board;
    ChildProcess Relay;
    int Companion = -1;
};
