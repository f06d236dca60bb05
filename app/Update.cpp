/*
 * Builds the press update's paths, command and start check, runs the script and gives its
 * messages. The start check decides whether the update timer is armed.
 */
#include "app/Update.h"

#include <sys/stat.h>

#include "platform/pxl/BoardRoot.h"

TPressUpdatePlace PressUpdatePlace()
{
    return {BoardPath("/home/pi/Z_Update_Press.sh"), BoardPath("/home/pi")};
}

TCommandLine PressUpdateCommand(const TPressUpdatePlace& Place, const std::string& Address)
{
    return {"sudo", {"bash", Place.Script, Address}};
}

TUpdateRequest RequestPressUpdate(const TPressUpdatePlace& Place, const std::string& Address)
{
    if (Address.empty())
        return {{"Cannot update, no machine address!" + Address, 5000}, false};
    struct stat st {};
    // stat follows links, so a link to a file counts as the script; a path that cannot be stat'ed,
    // or that is a directory, counts as none.
    if (::stat(Place.Script.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return {{"No update file found!" + Address, 5000}, false};
    return {{"Updating machine! Please wait! " + Address, 25000}, true};
}

bool RunPressUpdate(const TPressUpdatePlace& Place, const TCommandLine& Command)
{
    return RunCommand(Command, Place.Home);
}

TUserMessage UpdateFinishedMessage(const std::string& Address)
{
    return {"Press Update succesfull! Please reboot!" + Address, 150000};
}
