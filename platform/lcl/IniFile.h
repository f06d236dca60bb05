// INI file reader and writer. The whole file is read when the object is made; every write
// changes one key in the text (in place, or at the end of its section, or in a new section at
// the end of the file), leaves every other line as it was and saves the whole file atomically,
// keeping the file's owner, mode and write protection. With CacheUpdates, writes only change
// the text and UpdateFile saves them all in one atomic step.
// A save writes "<name>.tmp.<pid>.<n>" beside the file, open to no other account until its text
// is whole, and renames it over the file. A save cut short (a power cut, a kill) leaves that file
// behind, so every save first removes the files of exactly that pattern beside its file: regular
// files of its own account only, never links, and none that another save is still writing.
// A save never waits for a lock, whoever holds one on whichever file.
// Section and key names are matched without regard to ASCII letter case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lcl/Exceptions.h"

// The text of an INI file as lines, with the lookups and edits a writer needs. Pure: no files.
class TIniText {
public:
    TIniText() = default;
    explicit TIniText(std::string_view Text);

    // The value of the first key Ident in the first section Section that holds it, with blanks
    // around it removed; nothing when the section or the key is missing.
    std::optional<std::string> Value(std::string_view Section, std::string_view Ident) const;
    // Sets the key where Value finds it, else adds it after the last line of the first section
    // of that name, else adds the section at the end. Names and values holding a line break
    // would change other lines and are refused with an Exception.
    void SetValue(std::string_view Section, std::string_view Ident, std::string_view Value);

    std::string Text() const;

private:
    struct Located {
        std::size_t Line;
        std::size_t ValueStart;
    };
    std::optional<Located> Find(std::string_view Section, std::string_view Ident) const;

    std::vector<std::string> FLines;
    // The UTF-8 byte order mark an editor may have put before the first line, given back on save.
    std::string FMark;
};

// A whole number in decimal, optionally signed, that fits 32 bits; anything else is nothing.
std::optional<std::int32_t> ParseInt32(std::string_view Text);

// A read or save that the system refused: the text names the file and gives the system's
// reason, which ErrorNumber keeps for a caller that has room for the reason alone.
class EIniFileError : public Exception {
public:
    EIniFileError(const char* Action, const std::string& FileName, int ErrorNumber);
    int ErrorNumber() const { return FErrorNumber; }

private:
    int FErrorNumber;
};

class TIniFile {
public:
    // Reads the file when it exists; a missing file is an empty one. A file that exists and
    // cannot be read raises an Exception.
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(std::string_view Section, std::string_view Ident,
                           std::string_view Default) const;
    // Default when the key is missing or its value is not a whole number that fits 32 bits.
    std::int32_t ReadInteger(std::string_view Section, std::string_view Ident,
                             std::int32_t Default) const;

    // Each write saves the whole file, unless CacheUpdates holds; an Exception is raised when it
    // cannot be saved, and the file on disk then stays as it was.
    void WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);
    void WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value);

    // While true, writes wait for UpdateFile; switching it off saves what waits.
    bool CacheUpdates() const { return FCacheUpdates; }
    void SetCacheUpdates(bool Value);
    // Saves the waiting writes in one step (nothing when none waits). On an Exception the file
    // on disk stays as it was and the writes still wait.
    void UpdateFile();

private:
    void Save() const;

    std::string FFileName;
    TIniText FText;
    bool FCacheUpdates = false;
    bool FDirty = false;
};
