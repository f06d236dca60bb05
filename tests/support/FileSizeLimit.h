// A limit on the size of the files this process writes, held for a scope: a write past it fails
// with EFBIG, as a write to a full card fails. Processes started meanwhile keep the limit, and
// the signal that such a write sends is ignored, in them too, as it would end them.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FBefore);
        FHandler = ::signal(SIGXFSZ, SIG_IGN);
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
