// The local file of a serial file transfer: created empty for a receive and written block by
// block, or opened for a send and read in pieces. Operations report the file system's error
// code (0 for success) the way the transfer keeps it, except reading for a send, which raises.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/lcl/FileErrors.h"

class TTransferFile {
public:
    TTransferFile() = default;
    ~TTransferFile();
    TTransferFile(const TTransferFile&) = delete;
    TTransferFile& operator=(const TTransferFile&) = delete;

    bool IsOpen() const { return FFd >= 0; }

    // Creates Path for writing, emptying a file of that name; 0 or the error code. A FIFO is
    // refused.
    int Create(const std::string& Path);
    // Opens Path for reading, whatever kind of file it is; 0 or the error code. The sender
    // asks IsRegular and Size before it reads.
    int OpenRead(const std::string& Path);
    bool IsRegular() const { return FRegular; }
    // The size when the file was opened.
    std::int64_t Size() const { return FSize; }
    // Appends Len bytes; 0 or the error code.
    int Write(const std::uint8_t* Data, std::int32_t Len);
    // Reads up to Len bytes; 0 at the end of the file. Raises EReadError on a read error.
    std::int32_t Read(std::uint8_t* Data, std::int32_t Len);
    // Reads on to the end of the file in pieces of PieceSize bytes (the last one shorter) and
    // hands them to Take in file order. False, with the rest left unread, once the file
    // yields more than MaxPieces pieces: its size at the open bounds nothing, since it may
    // grow while it is read. Raises EReadError as Read does.
    bool ReadPieces(std::int32_t PieceSize, std::uint32_t MaxPieces,
                    const std::function<void(const std::uint8_t* Piece, std::int32_t Len)>& Take);
    // Closes the file if it is open; 0 or the error code.
    int Close();
    const std::string& Path() const { return FPath; }

private:
    int Open(const std::string& Path, int Flags, bool RefuseFifo);

    int FFd = -1;
    bool FRegular = false;
    std::int64_t FSize = 0;
    std::string FPath;
};
