/*
 * Gives each listing its own stream on a duplicated descriptor, closed here if fdopendir fails.
 */
#include "platform/lcl/DirStream.h"

#include <fcntl.h>

TDirStream OpenDirStream(int DirFd)
{
    const int own = fcntl(DirFd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return {};
    DIR* dir = fdopendir(own);
    if (!dir) {
        close(own);
        return {};
    }
    rewinddir(dir);
    return TDirStream(dir);
}
