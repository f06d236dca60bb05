// A private temporary directory as TMPDIR (TEMP and TMP unset), so the channel tests make their
// FIFOs where no other test or program looks, plus raw FIFO access for looking at the bytes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/ErrorText.h"

struct IpcFixture : ::testing::Test {
    std::string Dir;

    void SetUp() override
    {
        char Template[] = "/tmp/brisolex-ipc-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Dir = Template;
        unsetenv("TEMP");
        unsetenv("TMP");
        setenv("TMPDIR", Dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        std::filesystem::remove_all(Dir);
    }

    std::string In(const std::string& Name) const { return Dir + "/" + Name; }

    static std::string FileKind(const std::string& Path)
    {
        struct stat St {};
        if (lstat(Path.c_str(), &St) != 0)
            return "missing";
        if (S_ISFIFO(St.st_mode))
            return "fifo";
        if (S_ISLNK(St.st_mode))
            return "link";
        if (S_ISREG(St.st_mode))
            return "file";
        return "other";
    }
    static std::string ReadFile(const std::string& Path)
    {
        std::ifstream F(Path, std::ios::binary);
        std::stringstream S;
        S << F.rdbuf();
        return S.str();
    }
    static void WriteFile(const std::string& Path, const std::string& Bytes)
    {
        std::ofstream(Path, std::ios::binary) << Bytes;
    }
    // Writes Bytes into a FIFO that has a reader, in one write.
    static void WriteRaw(const std::string& Path, const std::string& Bytes)
    {
        int Fd = open(Path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(write(Fd, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
        close(Fd);
    }
    // Everything waiting in a FIFO that has a writer, read by a second reader.
    static std::string DrainRaw(const std::string& Path)
    {
        int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK);
        std::string Out;
        char Buf[4096];
        for (ssize_t N; (N = read(Fd, Buf, sizeof Buf)) > 0;)
            Out.append(Buf, std::size_t(N));
        close(Fd);
        return Out;
    }
};

inline std::string Bytes(std::initializer_list<int> List)
{
    std::string S;
    for (int B : List)
        S.push_back(static_cast<char>(B));
    return S;
}

