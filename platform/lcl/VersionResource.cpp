/*
 * Finds and parses the version table. LoadFromFile checks the ELF identification bytes and picks
 * the 32- or 64-bit header layout. FindSection reads the section table and its name table and
 * returns the bytes of the section called SectionName, which LoadFromSection splits into name and
 * value pairs. FileReader reads exact byte ranges and turns every failure into an
 * EVersionResourceError that names the file.
 */
#include "platform/lcl/VersionResource.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

class FileReader {
public:
    explicit FileReader(const std::string& Path) : FPath(Path)
    {
        FFd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFd < 0)
            Fail(std::string("cannot open: ") + std::strerror(errno));
    }
    ~FileReader()
    {
        if (FFd >= 0)
            close(FFd);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Reads exactly Size bytes at Offset, looping over short reads and retrying on EINTR; reaching
    // the end of the file first means the file is shorter than its headers claim.
    void Read(std::uint64_t Offset, void* Dest, std::uint64_t Size) const
    {
        auto* p = static_cast<char*>(Dest);
        while (Size > 0) {
            // An offset that off_t cannot hold can only come from a damaged header, and the cast
            // below would not give that position.
            if (Offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
                Fail("damaged file");
            const ssize_t n = pread(FFd, p, Size, static_cast<off_t>(Offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Fail(std::string("cannot read: ") + std::strerror(errno));
            if (n == 0)
                Fail("damaged file");
            p += n;
            Offset += static_cast<std::uint64_t>(n);
            Size -= static_cast<std::uint64_t>(n);
        }
    }

    [[noreturn]] void Fail(const std::string& Why) const
    {
        throw EVersionResourceError("Version resource of " + FPath + ": " + Why);
    }

private:
    std::string FPath;
    int FFd = -1;
};

// Section contents are small; anything larger is not ours.
constexpr std::uint64_t MaxSectionSize = 1 << 20;

template <typename Ehdr, typename Shdr>
std::string FindSection(const FileReader& File, const char* Name)
{
    Ehdr eh;
    File.Read(0, &eh, sizeof eh);
    // An entry size other than this class's Shdr would misread every entry; e_shstrndx must name
    // an existing entry so that sections[e_shstrndx] below stays in range.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        File.Fail("no section table");

    std::vector<Shdr> sections(eh.e_shnum);
    File.Read(eh.e_shoff, sections.data(), sizeof(Shdr) * sections.size());

    const Shdr& names = sections[eh.e_shstrndx];
    // The size limit keeps a damaged header from making the name table's allocation huge.
    if (names.sh_type != SHT_STRTAB || names.sh_size > MaxSectionSize)
        File.Fail("damaged section names");
    std::string nameTable(names.sh_size, '\0');
    File.Read(names.sh_offset, nameTable.data(), nameTable.size());

    for (const Shdr& s : sections) {
        if (s.sh_name >= nameTable.size())
            continue;
        // A name is read up to its NUL; one that runs off the end of the table is skipped, not
        // compared.
        const std::size_t end = nameTable.find('\0', s.sh_name);
        if (end == std::string::npos || nameTable.compare(s.sh_name, end - s.sh_name, Name) != 0)
            continue;
        // The first section with a matching name decides: a wrong type or size fails rather than
        // looking further.
        if (s.sh_type != SHT_PROGBITS || s.sh_size > MaxSectionSize)
            File.Fail("damaged version section");
        std::string data(s.sh_size, '\0');
        File.Read(s.sh_offset, data.data(), data.size());
        return data;
    }
    File.Fail("no version resource");
}

} // namespace

void TVersionResource::LoadFromExecutable()
{
    LoadFromFile("/proc/self/exe");
}

void TVersionResource::LoadFromFile(const std::string& Path)
{
    FileReader file(Path);
    unsigned char ident[EI_NIDENT];
    file.Read(0, ident, sizeof ident);
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        file.Fail("not an ELF file");
    // Section headers are read in the machine's own byte order: the program reads only itself.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr unsigned char ownData = ELFDATA2LSB;
#else
    constexpr unsigned char ownData = ELFDATA2MSB;
#endif
    if (ident[EI_DATA] != ownData)
        file.Fail("foreign byte order");
    std::string section;
    if (ident[EI_CLASS] == ELFCLASS64)
        section = FindSection<Elf64_Ehdr, Elf64_Shdr>(file, SectionName);
    else if (ident[EI_CLASS] == ELFCLASS32)
        section = FindSection<Elf32_Ehdr, Elf32_Shdr>(file, SectionName);
    else
        file.Fail("unknown ELF class");
    // Parse errors carry no file name; failing again through the reader adds it, e.g. "Version
    // resource of /proc/self/exe: damaged version table".
    try {
        LoadFromSection(section);
    } catch (const EVersionResourceError& e) {
        file.Fail(e.Message());
    }
}

void TVersionResource::LoadFromSection(std::string_view Section)
{
    if (Section.substr(0, Magic.size()) != Magic)
        throw EVersionResourceError("damaged version table");
    std::vector<std::pair<std::string, std::string>> entries;
    std::string_view rest = Section.substr(Magic.size());
    // take returns the text up to the next NUL and drops both from rest; no NUL left means the
    // table was cut short.
    auto take = [&rest]() {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos)
            throw EVersionResourceError("damaged version table");
        std::string text(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        return text;
    };
    // An empty name ends the table; the toolchain may pad the section after it.
    while (true) {
        std::string name = take();
        if (name.empty())
            break;
        std::string value = take();
        entries.emplace_back(std::move(name), std::move(value));
    }
    // Entries are replaced only after a whole table has parsed, so a failed load keeps the earlier
    // entries.
    FEntries = std::move(entries);
}

std::string TVersionResource::StringValue(std::string_view Name) const
{
    // A linear search; with duplicate names the first entry wins.
    for (const auto& [name, value] : FEntries)
        if (name == Name)
            return value;
    return {};
}
