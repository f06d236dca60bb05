#include "platform/lcl/IniFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/lcl/Exceptions.h"

namespace {

constexpr std::string_view Blanks = " \t\r";

std::string_view Trim(std::string_view S)
{
    const auto first = S.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = S.find_last_not_of(Blanks);
    return S.substr(first, last - first + 1);
}

bool SameName(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(A[i]) != lower(B[i]))
            return false;
    }
    return true;
}

bool IsComment(std::string_view Trimmed)
{
    return !Trimmed.empty() && (Trimmed.front() == ';' || Trimmed.front() == '#');
}

// The section name when Line is a section header.
std::optional<std::string_view> SectionOf(std::string_view Line)
{
    const auto t = Trim(Line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

bool EndsWithCR(const std::string& Line)
{
    return !Line.empty() && Line.back() == '\r';
}

std::string SysError(const std::string& What, const std::string& Path, int Err)
{
    return What + " \"" + Path + "\": " + std::strerror(Err);
}

constexpr std::string_view TemporaryInfix = ".tmp.";

bool AllDigits(std::string_view S)
{
    return !S.empty() && S.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<Base>.tmp.<pid>.<n>", the name a save gives its new text.
bool IsTemporaryOf(std::string_view Name, std::string_view Base)
{
    if (Name.substr(0, Base.size()) != Base || Name.substr(Base.size(), TemporaryInfix.size()) != TemporaryInfix)
        return false;
    const std::string_view rest = Name.substr(Base.size() + TemporaryInfix.size());
    const auto dot = rest.find('.');
    return dot != std::string_view::npos && AllDigits(rest.substr(0, dot)) && AllDigits(rest.substr(dot + 1));
}

bool SameFile(int Fd, const std::string& Path)
{
    struct stat byFd {}, byPath {};
    return ::fstat(Fd, &byFd) == 0 && ::lstat(Path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev &&
           byFd.st_ino == byPath.st_ino;
}

// Removes the temporary files that cut-short saves of Base left in Dir. Only regular files of
// this account and of exactly the pattern go, and none whose saver still holds its lock; the
// lock is only ever tried, so a lock of anyone's never holds the save. Nothing else is opened:
// an O_PATH descriptor opens no file (a FIFO sees no reader, a device no open), and only the
// regular file it was seen to be is opened again through it, whatever was put under the name
// meanwhile. Whatever cannot be checked stays.
void RemoveLeftTemporaries(const std::string& Dir, const std::string& Base)
{
    const int dfd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR* d = ::fdopendir(::dup(dfd));
    if (!d) {
        ::close(dfd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (IsTemporaryOf(e->d_name, Base))
            names.emplace_back(e->d_name);
    ::closedir(d);
    const uid_t self = ::geteuid();
    auto ownRegularFile = [self](const struct stat& St) { return S_ISREG(St.st_mode) && St.st_uid == self; };
    auto sameEntry = [](const struct stat& A, const struct stat& B) {
        return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
    };
    for (const auto& name : names) {
        const int pathFd = ::openat(dfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (pathFd < 0)
            continue;
        struct stat seen {};
        if (::fstat(pathFd, &seen) != 0 || !ownRegularFile(seen)) {
            ::close(pathFd);
            continue;
        }
        const int fd = ::open(("/proc/self/fd/" + std::to_string(pathFd)).c_str(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        ::close(pathFd);
        if (fd < 0)
            continue;
        struct stat byFd {}, byName {};
        // Removal goes by name, so the name must still be the file this process holds locked.
        if (::fstat(fd, &byFd) == 0 && sameEntry(byFd, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(byName, byFd) &&
            ownRegularFile(byName))
            ::unlinkat(dfd, name.c_str(), 0);
        ::close(fd);
    }
    ::close(dfd);
}

// The mode a newly made file gets from this process's file-creation mask. The mask is read, not
// set and set back, because another thread may be making a file at that moment; where it cannot
// be read the file is kept to its owner.
mode_t NewFileMode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) {
            unsigned mask = 0;
            const std::string_view digits = Trim(std::string_view(line).substr(6));
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mask, 8);
            if (ec == std::errc() && end == digits.data() + digits.size())
                return 0666 & ~static_cast<mode_t>(mask);
        }
    return 0600;
}

}  // namespace

EIniFileError::EIniFileError(const char* Action, const std::string& FileName, int ErrorNumber)
    : Exception(SysError(Action, FileName, ErrorNumber)), FErrorNumber(ErrorNumber)
{
}

std::optional<std::int32_t> ParseInt32(std::string_view Text)
{
    auto t = Trim(Text);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-')
            return std::nullopt;
    }
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return v;
}

TIniText::TIniText(std::string_view Text)
{
    constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
    if (Text.substr(0, Utf8Mark.size()) == Utf8Mark) {
        FMark = Utf8Mark;
        Text.remove_prefix(Utf8Mark.size());
    }
    std::size_t pos = 0;
    while (pos < Text.size()) {
        const auto nl = Text.find('\n', pos);
        if (nl == std::string_view::npos) {
            FLines.emplace_back(Text.substr(pos));
            break;
        }
        FLines.emplace_back(Text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

std::optional<TIniText::Located> TIniText::Find(std::string_view Section, std::string_view Ident) const
{
    bool inSection = false;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const std::string_view line = FLines[i];
        if (const auto name = SectionOf(line)) {
            inSection = SameName(*name, Section);
            continue;
        }
        if (!inSection || IsComment(Trim(line)))
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), Ident))
            continue;
        auto start = eq + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        return Located{i, start};
    }
    return std::nullopt;
}

std::optional<std::string> TIniText::Value(std::string_view Section, std::string_view Ident) const
{
    const auto at = Find(Section, Ident);
    if (!at)
        return std::nullopt;
    return std::string(Trim(std::string_view(FLines[at->Line]).substr(at->ValueStart)));
}

void TIniText::SetValue(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    auto breaksLines = [](std::string_view S) { return S.find_first_of("\r\n") != std::string_view::npos; };
    if (breaksLines(Section) || breaksLines(Ident) || breaksLines(Value) ||
        Section.find(']') != std::string_view::npos || Ident.find('=') != std::string_view::npos ||
        Trim(Section) != Section || Trim(Ident) != Ident || Ident.empty())
        throw Exception("Cannot store the key \"" + std::string(Ident) + "\" of section \"" +
                        std::string(Section) + "\" in an INI file");

    // A file written with CR LF line ends keeps them in the lines added to it.
    bool crlf = false;
    for (const auto& l : FLines)
        crlf = crlf || EndsWithCR(l);
    const std::string eol = crlf ? "\r" : "";
    const std::string entry = std::string(Ident) + "=" + std::string(Value);

    if (const auto at = Find(Section, Ident)) {
        std::string& line = FLines[at->Line];
        const std::string tail = EndsWithCR(line) ? "\r" : "";
        line = line.substr(0, at->ValueStart) + std::string(Value) + tail;
        return;
    }

    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const auto name = SectionOf(FLines[i]);
        if (!name || !SameName(*name, Section))
            continue;
        std::size_t last = i;
        for (std::size_t j = i + 1; j < FLines.size() && !SectionOf(FLines[j]); ++j)
            if (!Trim(FLines[j]).empty())
                last = j;
        FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry + eol);
        return;
    }

    if (!FLines.empty() && !Trim(FLines.back()).empty())
        FLines.push_back(eol);
    FLines.push_back("[" + std::string(Section) + "]" + eol);
    FLines.push_back(entry + eol);
}

std::string TIniText::Text() const
{
    std::string out = FMark;
    for (const auto& l : FLines) {
        out += l;
        out += '\n';
    }
    return out;
}

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName))
{
    // Non-blocking, so a FIFO put in the file's place cannot hold the start; it is refused below.
    const int fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return;
        throw EIniFileError("Cannot read file", FFileName, errno);
    }
    // A directory of that name is no file: it reads as empty, and saving then fails.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EIniFileError("Cannot read file", FFileName, EINVAL);
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw EIniFileError("Cannot read file", FFileName, err);
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    FText = TIniText(text);
}

std::string TIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                 std::string_view Default) const
{
    if (auto v = FText.Value(Section, Ident))
        return *v;
    return std::string(Default);
}

std::int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Ident,
                                   std::int32_t Default) const
{
    const auto v = FText.Value(Section, Ident);
    if (!v)
        return Default;
    return ParseInt32(*v).value_or(Default);
}

void TIniFile::WriteString(std::string_view Section, std::string_view Ident, std::string_view Value)
{
    TIniText changed = FText;
    changed.SetValue(Section, Ident, Value);
    std::swap(FText, changed);
    if (FCacheUpdates) {
        FDirty = true;
        return;
    }
    try {
        Save();
    } catch (...) {
        // What is held stays what is on disk.
        std::swap(FText, changed);
        throw;
    }
}

void TIniFile::SetCacheUpdates(bool Value)
{
    FCacheUpdates = Value;
    if (!Value)
        UpdateFile();
}

void TIniFile::UpdateFile()
{
    if (!FDirty)
        return;
    Save();
    FDirty = false;
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value)
{
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::Save() const
{
    // Writing through a symbolic link updates the file it points to, not the link, also when
    // that file is not there yet.
    std::string target = FFileName;
    struct stat st {};
    for (int hops = 0; hops < 40 && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            throw EIniFileError("Cannot save file", FFileName, n < 0 ? errno : ENAMETOOLONG);
        link.resize(static_cast<std::size_t>(n));
        const auto slash = target.rfind('/');
        target = link.front() == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw EIniFileError("Cannot save file", FFileName, ELOOP);
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        throw EIniFileError("Cannot save file", FFileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // Replacing by rename needs only the folder's permission; the file's own write protection
    // must still hold, as it would for a write into the file itself.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throw EIniFileError("Cannot save file", FFileName, errno);

    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // First, so that what earlier cut-short saves left cannot fill the disk under this one.
    RemoveLeftTemporaries(dir, base);

    // The new text goes into a file beside the old one and replaces it by rename, so the file
    // on disk is always either the old text or the new one, never a part of it.
    static std::atomic<unsigned> counter{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + std::string(TemporaryInfix) + std::to_string(::getpid()) + "." + std::to_string(counter++);
        // Made for this account alone, so no other account can open it, let alone lock it, while
        // the text is incomplete.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
        // The lock tells other savers' cleaners that this file is being written. Only a cleaner
        // of this account can hold it before this one does, and that cleaner is removing the
        // file: take another name rather than wait.
        if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(fd, tmp))) {
            ::close(fd);
            fd = -1;
            errno = EEXIST;
        }
    }
    if (fd < 0)
        throw EIniFileError("Cannot save file", FFileName, errno);

    auto fail = [&](int err) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmp.c_str());
        throw EIniFileError("Cannot save file", FFileName, err);
    };
    const std::string text = FText.Text();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        done += static_cast<std::size_t>(n);
    }
    // Only the whole text is handed to the file's owner and opened to others. The new file takes
    // the old one's owner as well as its mode, the owner first, since a change of owner clears
    // the set-id bits. Only a privileged writer can give a file away; for any other the refusal
    // is expected and the file stays its own.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        fail(errno);
    if (::fchmod(fd, exists ? st.st_mode & 07777 : NewFileMode()) != 0)
        fail(errno);
    if (::fsync(fd) != 0)
        fail(errno);
    // Renamed while still open, so the lock keeps cleaners off until the file has its name.
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        fail(errno);
    ::close(fd);

    // The rename itself is made durable by syncing the directory; failing that is no error,
    // the file is already whole under either name.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
