/*
 * Checks the FIFO path that server and client both derive. The path is the first of TEMP, TMP and
 * TMPDIR that is set and non-empty, else /tmp, joined with the ID. An ID that begins with '/' is
 * used unchanged. A non-global server adds "-" and its process ID, and a client adds "-" and its
 * instance. Also pins the message header bytes written by EncodeIPCMessage and read by
 * DecodeIPCMsgHeader.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lcl/SimpleIPC.h"
#include "platform/lcl/SimpleIPCClient.h"
#include "platform/lcl/SimpleIPCServer.h"

namespace {

// A null pointer means the variable is unset and "" means it is set but empty; Path is the path
// both sides must produce.
struct Env {
    const char* Temp;
    const char* Tmp;
    const char* TmpDir;
    const char* Id;
    const char* Path;
};

void Put(const char* Name, const char* Value)
{
    // Unsetting on null keeps an unset case apart from an empty one.
    if (Value)
        setenv(Name, Value, 1);
    else
        unsetenv(Name);
}

class FifoPathRule : public ::testing::TestWithParam<Env> {};

TEST_P(FifoPathRule, TemporaryDirectoryFollowedByTheId)
{
    const Env& E = GetParam();
    Put("TEMP", E.Temp);
    Put("TMP", E.Tmp);
    Put("TMPDIR", E.TmpDir);
    TSimpleIPCServer Server(nullptr);
    Server.SetGlobal(true);
    Server.SetServerID(E.Id);
    TSimpleIPCClient Client(nullptr);
    Client.SetServerID(E.Id);
    EXPECT_EQ(Server.FifoPath(), E.Path);
    EXPECT_EQ(Client.FifoPath(), E.Path);
}

// Case 3 shows a trailing slash is not doubled, case 4 that TEMP wins over TMP and TMPDIR, case 6
// that empty values are skipped, and case 8 that an absolute ID ignores the directory. Test names
// use the index because the paths are not valid names.
INSTANTIATE_TEST_SUITE_P(
    Cases, FifoPathRule,
    ::testing::Values(Env{nullptr, nullptr, nullptr, "PRESSBUF", "/tmp/PRESSBUF"},
                      Env{nullptr, nullptr, nullptr, "PRESSBUF_RET", "/tmp/PRESSBUF_RET"},
                      Env{nullptr, nullptr, "/var/run/x", "PRESSBUF", "/var/run/x/PRESSBUF"},
                      Env{nullptr, nullptr, "/var/run/x/", "PRESSBUF", "/var/run/x/PRESSBUF"},
                      Env{"/a", "/b", "/c", "PRESSBUF", "/a/PRESSBUF"},
                      Env{nullptr, "/b", "/c", "PRESSBUF", "/b/PRESSBUF"},
                      Env{"", "", "/c", "PRESSBUF", "/c/PRESSBUF"},
                      Env{"", "", "", "PRESSBUF", "/tmp/PRESSBUF"},
                      Env{"/a", nullptr, nullptr, "/run/chan", "/run/chan"}),
    [](const ::testing::TestParamInfo<Env>& Info) { return "case" + std::to_string(Info.index); });

TEST(FifoPathRule, NonGlobalServerAppendsItsProcessIdAndClientItsInstance)
{
    unsetenv("TEMP");
    unsetenv("TMP");
    setenv("TMPDIR", "/d", 1);
    TSimpleIPCServer Server(nullptr);
    Server.SetServerID("CH");
    EXPECT_EQ(Server.FifoPath(), "/d/CH-" + std::to_string(getpid()));
    TSimpleIPCClient Client(nullptr);
    Client.SetServerID("CH");
    Client.SetServerInstance("7");
    EXPECT_EQ(Client.FifoPath(), "/d/CH-7");
    // Nothing restores the environment for this test, so TMPDIR is removed by hand; the EXPECTs
    // above do not stop the test before this line.
    unsetenv("TMPDIR");
}

TEST(IPCMessageBytes, HeaderIsVersionOneThenTypeAndLengthLittleEndian)
{
    EXPECT_EQ(EncodeIPCMessage(1, std::string(3, 'x')),
              std::string("\x01\x01\x00\x00\x00\x03\x00\x00\x00xxx", 12));
    // -2 in two's complement gives FE FF FF FF.
    EXPECT_EQ(EncodeIPCMessage(-2, ""), std::string("\x01\xFE\xFF\xFF\xFF\x00\x00\x00\x00", 9));
    const unsigned char Raw[9] = {9, 0x07, 0, 0, 0, 0x50, 0x01, 0, 0};
    // The version byte 9 is not checked; length 0x50, 0x01 reads as 0x150 = 336.
    TIPCMsgHeader H = DecodeIPCMsgHeader(Raw);
    EXPECT_EQ(H.MsgType, 7);
    EXPECT_EQ(H.MsgLen, 0x150);
}

} // namespace
