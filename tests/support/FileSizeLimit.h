// A limit on the size of the files this process writes, held for a scope: a write past it fails
// with EFBIG, as a write to a full card fails. Processes started meanwhile keep the limit. Such a
// write also raises SIGXFSZ, whose disposition is held for the scope too: ignored by default, so
// a write in this process fails instead of ending it; SIG_DFL for a scope that starts a program
// which is to meet the signal as a user's shell would hand it on, ending it unless it ignores it.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Bytes, sighandler_t Disposition = SIG_IGN)
    {
        ::getrlimit(RLIMIT_FSIZE, &FBefore);
        FHandler = ::signal(SIGXFSZ, Disposition);
        rlimit limit = FBefore;
        limit.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FBefore);
        ::signal(SIGXFSZ, FHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit FBefore {};
    sighandler_t FHandler = SIG_DFL;
};
