#include "platform/lcl/ErrorOutput.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

namespace {

class ErrorOutput {
public:
    void WriteLine(const std::string& Line)
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Descriptor 2 may have been pointed elsewhere since (a test capturing it, for one): the
        // lines follow it, as stdio's would.
        struct stat st {};
        const bool present = ::fstat(STDERR_FILENO, &st) == 0;
        if (!FOpened || !present || st.st_dev != FDev || st.st_ino != FIno)
            Open(present ? &st : nullptr);
        // What waits from before goes first; a line that would have to wait behind it is dropped.
        if (!Flush() || !Offer(Line + "\n"))
            ++FDropped;
        if (FDropped != 0 || !FRest.empty())
            WatchForRoom();
    }

private:
    enum class Kind {
        Own,     // a non-blocking description of our own on the same pipe or terminal
        Socket,  // sent to with MSG_DONTWAIT
        Polled,  // no description of our own could be had: asked for room before each write
        Plain,   // a regular file or a device that takes what it is given
    };

    // Takes descriptor 2 as it is now, St its status (none while it is closed: writes fail, as
    // they would anyway). What waited for the output before is dropped with it.
    void Open(const struct stat* St)
    {
        if (FFd != STDERR_FILENO)
            ::close(FFd);
        if (FWatch != 0)
            g_source_remove(FWatch);
        FOpened = true;
        FKind = Kind::Plain;
        FFd = STDERR_FILENO;
        FRest.clear();
        FDropped = 0;
        FWatch = 0;
        FDev = St ? St->st_dev : 0;
        FIno = St ? St->st_ino : 0;
        if (!St)
            return;
        if (S_ISSOCK(St->st_mode)) {
            FKind = Kind::Socket;
        } else if (S_ISFIFO(St->st_mode) || ::isatty(STDERR_FILENO)) {
            FFd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            FKind = FFd >= 0 ? Kind::Own : Kind::Polled;
            if (FFd < 0)
                FFd = STDERR_FILENO;
        }
    }

    // Writes what it can of Size bytes at Data without waiting: the bytes taken, or -1 with errno.
    ssize_t Put(const char* Data, std::size_t Size)
    {
        for (;;) {
            ssize_t n = -1;
            switch (FKind) {
            case Kind::Socket:
                n = ::send(FFd, Data, Size, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Kind::Polled: {
                // An output without a reader is not full: its write fails at once, and the watch
                // does not wake on its error for ever.
                pollfd p{FFd, POLLOUT, 0};
                if (::poll(&p, 1, 0) != 1 || !(p.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL))) {
                    errno = EAGAIN;
                    return -1;
                }
                // Room was seen; a write of up to PIPE_BUF bytes into a pipe then takes no wait.
                n = ::write(FFd, Data, Size < PIPE_BUF ? Size : PIPE_BUF);
                break;
            }
            case Kind::Own:
            case Kind::Plain:
                n = ::write(FFd, Data, Size);
                break;
            }
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    // Puts Text out or keeps what did not fit for later, unless the output refuses it whole
    // because it is full (false). A plain output is written to the end, as it never waits.
    bool Offer(const std::string& Text)
    {
        std::size_t done = 0;
        while (done < Text.size()) {
            const ssize_t n = Put(Text.data() + done, Text.size() - done);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (done == 0)
                    return false;
                break;
            }
            if (n <= 0)
                return true;  // an output that fails otherwise loses the line, as stdio would
            done += static_cast<std::size_t>(n);
            if (FKind != Kind::Plain)
                break;
        }
        FRest.assign(Text, done, std::string::npos);
        return true;
    }

    // Puts out what waits: the rest of a line begun earlier, then the count of lines dropped.
    // True once nothing waits any more.
    bool Flush()
    {
        if (!FRest.empty()) {
            const std::string rest = std::move(FRest);
            FRest.clear();
            if (!Offer(rest)) {
                FRest = rest;
                return false;
            }
            if (!FRest.empty())
                return false;
        }
        if (FDropped != 0) {
            if (!Offer(std::to_string(FDropped) + " lines dropped while the error output was full\n"))
                return false;
            FDropped = 0;
        }
        return FRest.empty();
    }

    // What waits goes out as soon as there is room, without waiting for another line: a watch on
    // the default main context, which the GUI thread runs, until nothing waits any more.
    void WatchForRoom()
    {
        if (FWatch != 0)
            return;
        FWatch = g_unix_fd_add(FFd, G_IO_OUT, &ErrorOutput::OnRoom, this);
    }

    static gboolean OnRoom(gint, GIOCondition, gpointer Self)
    {
        auto* self = static_cast<ErrorOutput*>(Self);
        std::lock_guard<std::mutex> lock(self->FLock);
        // A watch of an output that descriptor 2 no longer is, removed as this call began.
        if (g_source_get_id(g_main_current_source()) != self->FWatch)
            return G_SOURCE_REMOVE;
        if (!self->Flush())
            return G_SOURCE_CONTINUE;
        self->FWatch = 0;
        return G_SOURCE_REMOVE;
    }

    std::mutex FLock;
    bool FOpened = false;
    Kind FKind = Kind::Plain;
    int FFd = STDERR_FILENO;
    dev_t FDev = 0;
    ino_t FIno = 0;
    std::string FRest;
    unsigned long FDropped = 0;
    guint FWatch = 0;
};

ErrorOutput& TheErrorOutput()
{
    // Never destroyed: a line may still come from a destructor at the program's end.
    static ErrorOutput* output = new ErrorOutput;
    return *output;
}

// One write per message; GLib's text keeps its own newline, which the line's own replaces.
void WriteGlibText(const gchar* Text)
{
    std::string line(Text ? Text : "");
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    WriteErrorLine(line);
}

void OnGlibLog(const gchar* Domain, GLogLevelFlags Level, const gchar* Message, gpointer)
{
    // Debug and info messages only where G_MESSAGES_DEBUG asks for them, as GLib's own handler.
    if (g_log_writer_default_would_drop(Level, Domain))
        return;
    GLogField fields[2] = {{"MESSAGE", Message ? Message : "", -1}, {"GLIB_DOMAIN", Domain, -1}};
    gchar* text = g_log_writer_format_fields(Level, fields, Domain ? 2 : 1, FALSE);
    WriteErrorLine(text);
    g_free(text);
    // GLib itself ends the program after the handler returns when the level is fatal.
}

}  // namespace

void WriteErrorLine(const std::string& Line)
{
    TheErrorOutput().WriteLine(Line);
}

void RouteGlibOutputToErrorLines()
{
    g_log_set_default_handler(&OnGlibLog, nullptr);
    g_set_printerr_handler(&WriteGlibText);
    g_set_print_handler(&WriteGlibText);
}
