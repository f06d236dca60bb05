// The local file of a send, read in pieces: a file that grows while it is read is caught by
// the pieces it yields, not by its size at the open.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "links/serial/TransferFile.h"
#include "tests/support/FileText.h"
#include "tests/support/TempTree.h"

namespace {
struct TRead {
    bool Fits = false;
    std::vector<std::string> Pieces;
};

TRead ReadAll(TTransferFile& File, std::int32_t PieceSize, std::uint32_t MaxPieces)
{
    TRead r;
    r.Fits = File.ReadPieces(PieceSize, MaxPieces, [&](const std::uint8_t* Piece, std::int32_t Len) {
        r.Pieces.emplace_back(reinterpret_cast<const char*>(Piece), static_cast<std::size_t>(Len));
    });
    return r;
}
}  // namespace

TEST(TransferFile, ReadsPiecesInFileOrderUpToTheMostPieces)
{
    TempTree dir;
    const struct {
        std::string Content;
        std::vector<std::string> Pieces;
    } cases[] = {{"", {}}, {"abcd", {"abcd"}}, {"abcdefghij", {"abcd", "efgh", "ij"}}, {"abcdefghijkl", {"abcd", "efgh", "ijkl"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Content);
        WriteText(dir.Path("f"), c.Content);
        TTransferFile file;
        ASSERT_EQ(file.OpenRead(dir.Path("f")), 0);
        const TRead r = ReadAll(file, 4, 3);
        EXPECT_TRUE(r.Fits);
        EXPECT_EQ(r.Pieces, c.Pieces);
    }
    WriteText(dir.Path("f"), "abcdefghijklm");
    TTransferFile file;
    ASSERT_EQ(file.OpenRead(dir.Path("f")), 0);
    EXPECT_FALSE(ReadAll(file, 4, 3).Fits);
}

TEST(TransferFile, AFileThatGrowsWhileItIsReadIsCaughtByItsPieces)
{
    TempTree dir;
    WriteText(dir.Path("f"), "abcdefgh");
    TTransferFile file;
    ASSERT_EQ(file.OpenRead(dir.Path("f")), 0);
    EXPECT_EQ(file.Size(), 8);  // as many bytes as two pieces hold when the file was opened
    std::ofstream(dir.Path("f"), std::ios::binary | std::ios::app) << "i";
    const TRead r = ReadAll(file, 4, 2);
    EXPECT_FALSE(r.Fits);
    EXPECT_EQ(r.Pieces, (std::vector<std::string>{"abcd", "efgh"}));
}
