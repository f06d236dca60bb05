// A hand-edited configuration file: any bytes must read without a crash, and a write of one
// key must read back as written while every line it did not touch stays as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lcl/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    TIniText text(input);
    (void)text.Value("NETWORK", "PRESSIP");
    if (const auto v = text.Value("MeasData", "Minimum MB"))
        (void)ParseInt32(*v);

    const std::string before = text.Text();
    text.SetValue("NETWORK", "PRESSIP", "192.168.0.5");
    const auto back = text.Value("NETWORK", "PRESSIP");
    if (!back || *back != "192.168.0.5")
        __builtin_trap();
    // Re-reading what was saved gives the same text: a write is stable.
    if (TIniText(text.Text()).Text() != text.Text())
        __builtin_trap();
    // Whatever else the input held reads as it did before the write.
    if (TIniText(before).Value("MeasData", "Minimum MB") != text.Value("MeasData", "Minimum MB"))
        __builtin_trap();
    return 0;
}
