// The press control as the relay sets it up, bound on 127.0.0.1 and facing a simulated press
// on 127.0.0.2 at the same port number, with all timing on the virtual clock; and helpers to
// build and read the press's messages.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "press/WireBytes.h"
#include "tests/support/AdvFrameWire.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/UdpPeer.h"

namespace presstest {

using testsupport::AdvFrame;
using testsupport::Bytes;
using testsupport::DecodeAdvFrame;
using testsupport::SettleLoopback;
using testsupport::UdpPeer;

inline std::string Values(const std::array<float, QuantityCount>& v, std::size_t count = QuantityCount)
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        AppendSingleLE(s, v[i]);
    return s;
}

// Quantities that survive decoding unchanged: a status word without bits 0, 1 and 5, and a
// flags word of 0.
inline std::array<float, QuantityCount> SampleSet()
{
    std::array<float, QuantityCount> v{};
    for (int i = 0; i < QuantityCount; ++i)
        v[i] = 10.0f + static_cast<float>(i);
    v[0] = 4.0f;
    v[7] = 0.0f;
    return v;
}

// A press control bound on 127.0.0.1 as the relay sets it up, facing a simulated press on
// 127.0.0.2 at the same port number; all timing on the virtual clock.
struct PressUdpFixture : ::testing::Test {
    ScopedEnv Bind{TNetCom::BindAddressVariable, "127.0.0.1"};
    VirtualClock Clock;
    ScopedScheduler Use{Clock};
    TComponent Owner{nullptr};
    TPressControlD* Control = nullptr;
    std::unique_ptr<UdpPeer> Press;
    std::uint16_t Port = 0;
    std::vector<std::string> Events;
    std::vector<std::string> Reports;
    TExceptionReport PreviousReport;

    void SetUp() override
    {
        PreviousReport = SetExceptionReport([this](const std::string& m) { Reports.push_back(m); });
        Press = testsupport::PressOnFreePort([this](std::uint16_t port) {
            auto* control = new TPressControlD(&Owner);
            control->SetEnabled(false);
            control->SetPortVal(port);
            if (!control->FUDP->NetCom().Initialized()) {
                delete control;
                return false;
            }
            Control = control;
            Port = port;
            return true;
        });
        Control->SetInterfaceUDPAllowed(true);
        Control->SetEnabled(true);
        Control->SetDestPort(Port);
        Control->OnParamChanged = [this](TObject* sender, std::int32_t nr, float) {
            EXPECT_EQ(sender, Control);
            Events.push_back("param" + std::to_string(nr));
        };
        Control->OnPressDataIn = [this](TObject* sender) {
            EXPECT_EQ(sender, Control);
            Events.push_back("datain");
        };
        Control->OnStateCHanged = [this](TObject*) { Events.push_back("refresh"); };
        Clock.Advance(1);  // the refresh that the set-up requested
        Events.clear();
    }
    void TearDown() override { SetExceptionReport(PreviousReport); }

    void SendToPress() { Control->FUDP->DestHost = "127.0.0.2"; }

    // One frame from the simulated press, read on the link's next tick.
    void FromPress(std::uint8_t a, std::uint8_t b, std::uint8_t c, const std::string& payload, UdpPeer* from = nullptr)
    {
        (from ? from : Press.get())->SendTo(Port, BuildAdvFrame(a, b, c, payload));
        SettleLoopback();
        Clock.Advance(1);
    }
    // The next frame to the press, which must come: the bound is a ceiling far above it.
    std::optional<AdvFrame> NextToPress(int timeoutMs = 10000)
    {
        auto d = Press->Receive(timeoutMs);
        if (!d)
            return std::nullopt;
        EXPECT_EQ(d->Port, Port);
        return DecodeAdvFrame(d->Bytes);
    }
    void EnterUdpMode()
    {
        FromPress(0x81, 0x00, 0x01, Values(SampleSet()));
        Clock.Advance(1);
        testsupport::ArrivedAt(*Press);
        Events.clear();
    }
    // Every frame that the relay has sent the press so far.
    std::vector<AdvFrame> AllToPress()
    {
        std::vector<AdvFrame> frames;
        for (const auto& d : testsupport::ArrivedAt(*Press)) {
            EXPECT_EQ(d.Port, Port);
            auto f = DecodeAdvFrame(d.Bytes);
            EXPECT_TRUE(f) << "not a frame: " << d.Bytes.size() << " bytes";
            if (f)
                frames.push_back(*f);
        }
        return frames;
    }
    int CountParams() const
    {
        int n = 0;
        for (const auto& e : Events)
            n += e.rfind("param", 0) == 0;
        return n;
    }
};

// The message of code 3: one quantity number and its value.
inline std::string Code3(std::uint8_t Nr, float Value)
{
    std::string s(1, static_cast<char>(Nr));
    AppendSingleLE(s, Value);
    return s;
}

inline std::string SingleBytes(float Value)
{
    std::string s;
    AppendSingleLE(s, Value);
    return s;
}

// A frame as "C:payload in hex", so a sequence of frames compares and prints as one value.
inline std::string Show(const AdvFrame& F)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string s = std::to_string(F.A) + "." + std::to_string(F.B) + "." + std::to_string(F.C) + ":";
    for (unsigned char ch : F.Payload) {
        s.push_back(hex[ch >> 4]);
        s.push_back(hex[ch & 15]);
    }
    return s;
}

inline std::string Show(std::uint8_t C, const std::string& Payload)
{
    return Show(AdvFrame{0, 0, C, Payload});
}

inline std::vector<std::string> Show(const std::vector<AdvFrame>& Frames)
{
    std::vector<std::string> v;
    for (const auto& f : Frames)
        v.push_back(Show(f));
    return v;
}

}  // namespace presstest
