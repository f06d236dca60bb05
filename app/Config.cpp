/*
 * Reads and writes the relay's INI settings (the press address and the two folder limits) and
 * builds the waiting and pairing messages with their display times. Reading falls back on the
 * defaults of Config.h. Writing gathers every key in the cache and puts them into the file with
 * the single UpdateFile call.
 */
#include "app/Config.h"

#include <cstring>

#include "platform/lcl/IniFile.h"

namespace {
constexpr const char* NetworkSection = "NETWORK";
constexpr const char* PressIPKey = "PRESSIP";
constexpr const char* MeasDataSection = "MeasData";
constexpr const char* MinimumKey = "Minimum MB";
constexpr const char* MaximumKey = "Maximum MB";
}  // namespace

TRelayConfig ReadRelayConfig(const std::string& IniPath)
{
    const TIniFile ini(IniPath);
    TRelayConfig c;
    c.PressIP = ini.ReadString(NetworkSection, PressIPKey, "");
    c.MinMB = ini.ReadInteger(MeasDataSection, MinimumKey, DefaultMinMB);
    c.MaxMB = ini.ReadInteger(MeasDataSection, MaximumKey, DefaultMaxMB);
    return c;
}

void WriteRelayConfig(const std::string& IniPath, const TRelayConfig& Config)
{
    TIniFile ini(IniPath);
    // All keys in one save: a power cut must not leave a new address with the old limits.
    ini.SetCacheUpdates(true);
    // An empty address is skipped, so a PRESSIP saved earlier survives the write.
    if (!Config.PressIP.empty())
        ini.WriteString(NetworkSection, PressIPKey, Config.PressIP);
    ini.WriteInteger(MeasDataSection, MinimumKey, Config.MinMB);
    ini.WriteInteger(MeasDataSection, MaximumKey, Config.MaxMB);
    ini.UpdateFile();
}

TUserMessage WaitingMessage(const std::string& PressIP)
{
    if (PressIP.empty())
        return {"Wait for any press", 5000};
    return {"Wait for press with IP " + PressIP, 5000};
}

TUserMessage PairingResetMessage()
{
    return {"Pairing reset! Pair with next connected press!", 5000};
}

TUserMessage PairedMessage(const std::string& PressIP)
{
    return {"Pair to press with IP " + PressIP, 5000};
}

TUserMessage UnsavedPairingMessage(const std::string& IniPath, const std::exception& Error)
{
    // An INI error carries a system error number, shown as its strerror text; any other exception
    // shows its what() text.
    const auto* refused = dynamic_cast<const EIniFileError*>(&Error);
    const std::string reason = refused ? std::strerror(refused->ErrorNumber()) : Error.what();
    // From "/opt/r/BRISOLEX.INI" this keeps "BRISOLEX.INI"; with no slash, rfind gives npos, which
    // plus one wraps to 0 and keeps the whole path.
    const std::string name = IniPath.substr(IniPath.rfind('/') + 1);
    // Longer than the other messages: it asks the operator to act before the next start.
    return {"Paired, not saved! " + name + ": " + reason, 30000};
}
