/*
 * Wraps one POSIX descriptor: Open records the kind and size that IsRegular and Size report, Write
 * and Read loop until every byte moves, and Close, also run by the destructor, resets it.
 */
#include "links/serial/TransferFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

TTransferFile::~TTransferFile()
{
    Close();
}

// Opened non-blocking, so a FIFO in the file's place cannot hold up the GUI thread (a FIFO
// without its other end fails at once), and never as the controlling terminal, in case the
// path names one.
int TTransferFile::Open(const std::string& Path, int Flags, bool RefuseFifo)
{
    Close();
    FPath = Path;
    FFd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (FFd < 0)
        return errno;
    struct stat st {};
    // A failed fstat, or a FIFO when Create refuses one, closes the descriptor again and returns
    // EINVAL, not errno.
    if (::fstat(FFd, &st) != 0 || (RefuseFifo && S_ISFIFO(st.st_mode))) {
        Close();
        return EINVAL;
    }
    FRegular = S_ISREG(st.st_mode);
    FSize = st.st_size;
    return 0;
}

int TTransferFile::Create(const std::string& Path)
{
    return Open(Path, O_WRONLY | O_CREAT | O_TRUNC, true);
}

int TTransferFile::OpenRead(const std::string& Path)
{
    return Open(Path, O_RDONLY, false);
}

int TTransferFile::Write(const std::uint8_t* Data, std::int32_t Len)
{
    if (FFd < 0)
        return EBADF;
    std::int32_t done = 0;
    // Short writes are resumed and EINTR is retried; bytes written before a failing call stay in
    // the file.
    while (done < Len) {
        const ssize_t n = ::write(FFd, Data + done, static_cast<std::size_t>(Len - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::int32_t>(n);
    }
    return 0;
}

std::int32_t TTransferFile::Read(std::uint8_t* Data, std::int32_t Len)
{
    std::int32_t done = 0;
    while (done < Len) {
        // A closed file fails as EBADF and so raises like any other read error.
        const ssize_t n = FFd < 0 ? (errno = EBADF, -1) : ::read(FFd, Data + done, static_cast<std::size_t>(Len - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReadError(FileErrorText("Unable to read file", FPath, errno));
        }
        if (n == 0)
            break;
        done += static_cast<std::int32_t>(n);
    }
    return done;
}

bool TTransferFile::ReadPieces(std::int32_t PieceSize, std::uint32_t MaxPieces,
                               const std::function<void(const std::uint8_t*, std::int32_t)>& Take)
{
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(PieceSize));
    for (std::uint32_t pieces = 0;; ++pieces) {
        const std::int32_t n = Read(piece.data(), PieceSize);
        if (n == 0)
            return true;
        // Checked only after a non-empty read: with PieceSize 4 and MaxPieces 2, an 8-byte file
        // reads 0 on the third try and returns true, while a 9-byte one reads 1 and returns false.
        if (pieces == MaxPieces)
            return false;
        Take(piece.data(), n);
    }
}

int TTransferFile::Close()
{
    if (FFd < 0)
        return 0;
    const int result = ::close(FFd);
    // Reset even when close fails, so the descriptor is never closed twice.
    FFd = -1;
    FRegular = false;
    FSize = 0;
    return result < 0 ? errno : 0;
}
