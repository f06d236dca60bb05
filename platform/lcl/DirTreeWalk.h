// Walk of everything below an open directory that holds a few descriptors whatever the depth
// and never follows a symbolic link: the sizing and the removal of the measuring-data folders
// both run on it, so a tree deeper than the descriptor limit is handled like any other.
//
// Only the directory being handled is open. Each level is listed whole before its entries are
// visited; going down opens the child by name without following links, going up opens ".." and
// checks that it is the very directory the walk came from (device and inode), else re-enters
// it from the top, name by name, with the same check. A level that cannot be re-entered ends
// the walk, so the walk never reaches a directory it did not enter from the top.
#pragma once

enum class TWalkStep {
    Continue,  // on to the next entry
    Descend,   // walk into this entry, opened without following a link
    Stop,      // end the walk here
};

class TDirTreeVisitor {
public:
    virtual ~TDirTreeVisitor() = default;
    // Every entry of a directory but "." and "..", in listing order, while DirFd holds that
    // directory. Type is the listing's d_type (DT_UNKNOWN where the file system does not say).
    virtual TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) = 0;
    // A Descend whose open failed with Error (an errno value). Descend counts as Continue.
    virtual TWalkStep EnterFailed(int DirFd, const char* Name, int Error) = 0;
    // The directory Name in DirFd has been walked to its end. Descend counts as Continue.
    virtual TWalkStep Left(int DirFd, const char* Name) = 0;
};

enum class TWalkResult {
    Done,        // every entry was visited
    Stopped,     // the visitor said Stop
    Incomplete,  // a directory could not be listed to its end (the walk went on without the
                 // rest), or a level could not be entered again (the walk ended there)
};

// Walks the directory open on DirFd, which stays open and belongs to the caller. Besides
// DirFd the walk holds at most two descriptors at a time.
TWalkResult WalkDirTree(int DirFd, TDirTreeVisitor& Visitor);
