// The main window's start on a simulated board with its configuration file, as the program
// entry builds it (main window, then message window), timers on the virtual clock, presses on
// 127.0.0.2 and 127.0.0.3 talking real UDP to the relay on 127.0.0.1:2233, and a recording sudo
// first on PATH. The configuration file lies beside the test program, as it lies beside the
// relay.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/Message.h"
#include "app/main.h"
#include "links/udp/ZORB_Frames.h"
#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "tests/app/RelayWire.h"
#include "tests/support/FileText.h"
#include "tests/support/RelayTestEnv.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimBoard.h"
#include "tests/support/UdpPeer.h"

namespace startconfig {

namespace fs = std::filesystem;

inline const char* const ValuesFifo = "/tmp/PRESSBUF";
inline const char* const ReturnFifo = "/tmp/PRESSBUF_RET";

inline std::string BesideTheProgram(const std::string& Name)
{
    return fs::read_symlink("/proc/self/exe").parent_path().string() + "/" + Name;
}

// A press data frame of class 0x81 with the given code and 20 quantities.
inline std::string PressFrame(std::uint8_t Code, float Seq = 1)
{
    std::string payload;
    for (int n = 0; n < 20; ++n)
        payload += SingleBytes(n == 19 ? Seq : static_cast<float>(n) + 0.5f);
    std::string frame;
    AppendAdvFrame(frame, 0x81, 0x00, Code, payload);
    return frame;
}

// The relay's own write-only descriptor into "PRESSBUF" (its server's reads and writes go
// through another); -1 when it holds none.
inline int ValuesClientFd()
{
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != ValuesFifo)
            continue;
        const int fd = std::stoi(e.path().filename().string());
        if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY)
            return fd;
    }
    return -1;
}

class StartConfig : public ::testing::Test {
protected:
    // Lays out the board and the configuration file (none when Ini is empty).
    void Prepare(const std::string& BoardOptions = "", const std::optional<std::string>& Ini = std::nullopt)
    {
        Board.emplace("--pty " + BoardOptions);
        Board->Use();
        Board->Tree().Dir("bin");
        Path.emplace("PATH", ScopedEnv::PathWith(Board->Path("/bin")));
        fs::remove_all(IniPath);
        if (Ini)
            WriteText(IniPath, *Ini);
    }
    // Builds the two windows as the program entry does.
    void Create()
    {
        Screen->SetSize(1280, 800);
        App.CreateForm(Form);
        App.CreateForm(Form_Message);
    }
    void Start(const std::string& BoardOptions = "", const std::optional<std::string>& Ini = std::nullopt)
    {
        Prepare(BoardOptions, Ini);
        Create();
    }

    void TearDown() override
    {
        App.DestroyComponents();
        Screen->ClearSize();
        ::unlink(ValuesFifo);
        ::unlink(ReturnFifo);
        fs::remove_all(IniPath);
    }

    TPressControlD& Press() { return *Form->PressControl(); }
    std::string Dest() { return Press().FUDP->DestHost; }

    void Send(testsupport::UdpPeer& From, const std::string& Frame)
    {
        From.SendTo(2233, Frame, "127.0.0.1");
        Clock.Advance(1);
    }

    void Script() const { WriteText(Board->Path("/home/pi/Z_Update_Press.sh"), "echo \"$1\"\n"); }
    // A sudo that records its arguments (each ended by a NUL) and its folder, and exits Status.
    void Sudo(int Status) const
    {
        const std::string p = Board->Path("/bin/sudo");
        WriteText(p, "#!/bin/sh\npwd > '" + Board->Path("/sudo.cwd") + "'\n" +
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + Board->Path("/sudo.args") +
                         "'\nexit " + std::to_string(Status) + "\n");
        fs::permissions(p, fs::perms::owner_all);
    }
    std::string SudoArgs() const { return ReadText(Board->Path("/sudo.args")); }

    std::optional<SimBoard> Board;
    std::optional<ScopedEnv> Path;
    RelayTestEnv Env;
    VirtualClock& Clock = Env.Clock;
    TApplication& App = Env.App;
    testsupport::UdpPeer Press2{2233, "127.0.0.2"};
    testsupport::UdpPeer Press3{2233, "127.0.0.3"};
    std::string IniPath = BesideTheProgram("BRISOLEX.INI");
    TForm_Main* Form = nullptr;
};

}  // namespace startconfig
