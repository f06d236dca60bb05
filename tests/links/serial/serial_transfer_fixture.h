// A serial link with a folder of local files for transfers, and the press's side of one
// exchange in a line: take the host's next frame and answer it.
#pragma once

#include <string>
#include <vector>

#include "serial_link_fixture.h"
#include "tests/support/TempTree.h"

class SerialTransfer : public SerialLinkFixture {
protected:
    void SetUp() override
    {
        SerialLinkFixture::SetUp();
        Modem->OnFileReceived = [this](TObject*, const std::string& Name) { FilesReceived.push_back(Name); };
    }

    // Takes the host's next frame, checks its command and answers it with a reply.
    THostFrame Expect(const std::string& Cmd, const std::string& ReplyCmd, const std::string& ReplyData)
    {
        THostFrame f = Press.NextFrame();
        EXPECT_EQ(f.Command, Cmd);
        Press.Answer(ReplyBytes(ReplyCmd, ReplyData));
        return f;
    }

    // Takes the host's next frame and accepts it without a reply.
    THostFrame ExpectAccepted()
    {
        THostFrame f = Press.NextFrame();
        Press.Accept();
        return f;
    }

    TempTree Dir;
    std::vector<std::string> FilesReceived;
};
