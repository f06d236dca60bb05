// A link on a free port of 127.0.0.1 under a virtual clock, with a simulated press on
// 127.0.0.2 at the same port number, and every good advanced frame the link raises recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/udp/ZORB_UDP.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/UdpPeer.h"

struct Seen {
    std::uint8_t A, B, C;
    std::string Payload;
    std::string Host;
};

// The link binds 127.0.0.1:P and a simulated press 127.0.0.2:P, so the press's datagrams
// come from the link's own port number, as on the board, on a port that was free.
struct LinkFixture : ::testing::Test {
    ScopedEnv Bind{TNetCom::BindAddressVariable, "127.0.0.1"};
    VirtualClock Clock;
    ScopedScheduler Use{Clock};
    TComponent Owner{nullptr};
    std::unique_ptr<testsupport::UdpPeer> Press;
    TZORB_UDP* Link = nullptr;
    std::uint16_t Port = 0;
    std::vector<Seen> Frames;
    std::vector<std::string> Reports;
    TExceptionReport PreviousReport;

    void SetUp() override
    {
        PreviousReport = SetExceptionReport([this](const std::string& m) { Reports.push_back(m); });
        Press = testsupport::PressOnFreePort([this](std::uint16_t port) {
            auto* link = new TZORB_UDP(&Owner);
            link->SetLocalPort(port);
            if (!link->Enabled() || !BindAlso(port)) {
                delete link;
                return false;
            }
            Link = link;
            Port = port;
            return true;
        });
        ASSERT_NE(Link, nullptr);
        Link->OnAdvDataIn = [this](TObject* sender) {
            EXPECT_EQ(sender, Link);
            std::string payload;
            for (std::int32_t i = 0; i < Link->DataLength; ++i)
                payload.push_back(static_cast<char>(Link->GetDataByte(i)));
            Frames.push_back({Link->Header[0], Link->Header[1], Link->Header[2], payload, Link->RemoteHost()});
        };
    }
    void TearDown() override { SetExceptionReport(PreviousReport); }
    // Binds what else a test needs at the link's port number; false tries another number.
    virtual bool BindAlso(std::uint16_t Port)
    {
        static_cast<void>(Port);
        return true;
    }

    static std::string Frame(std::uint8_t a, std::uint8_t b, std::uint8_t c, const std::string& payload)
    {
        return BuildAdvFrame(a, b, c, payload);
    }
    void FromPress(const std::string& datagram)
    {
        Press->SendTo(Port, datagram);
        testsupport::SettleLoopback();
    }
    void PointAtPress()
    {
        Link->DestHost = "127.0.0.2";
        Link->SetDestPort(Port);
    }
};

