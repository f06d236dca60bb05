// Reader of an executable's own version resource: a string table of named entries that the
// build writes into a section of the executable (see brisolex_version_resource in
// cmake/Brisolex.cmake), found through the ELF section headers of the file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lcl/Exceptions.h"

class EVersionResourceError : public Exception {
public:
    using Exception::Exception;
};

class TVersionResource {
public:
    // Name of the section that carries the table, and the bytes that open it.
    static constexpr const char* SectionName = ".brisolex_version";
    static constexpr std::string_view Magic{"BRXVER1\0", 8};

    // Reads the table of the running program (/proc/self/exe).
    void LoadFromExecutable();
    // Reads the table of the ELF file at Path. Raises EVersionResourceError when the file
    // cannot be read, is no ELF file, has no version section or a damaged table.
    void LoadFromFile(const std::string& Path);
    // Parses the section's bytes: Magic, then pairs of NUL-terminated name and value, ended by
    // an empty name.
    void LoadFromSection(std::string_view Section);

    // The value of the entry Name; the empty text when the table has no such entry.
    std::string StringValue(std::string_view Name) const;
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return FEntries; }

private:
    std::vector<std::pair<std::string, std::string>> FEntries;
};
