// A pseudo-terminal for the serial tests: the test plays the press on the master side, and the
// code under test opens the slave path as its serial device.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class TPressTerminal {
public:
    TPressTerminal();
    ~TPressTerminal();
    TPressTerminal(const TPressTerminal&) = delete;
    TPressTerminal& operator=(const TPressTerminal&) = delete;

    const std::string& SlavePath() const { return FSlavePath; }

    // Writes to the device's input and waits (in real time, bounded) until the bytes can be
    // read from the slave, so a following link tick finds them.
    void Send(const Bytes& Data);
    // Up to Count bytes the device has written, waiting at most TimeoutMs for them.
    Bytes Receive(std::size_t Count, int TimeoutMs = 2000);
    // Everything the device writes until it has been quiet for QuietMs.
    Bytes ReceiveAll(int QuietMs = 30);

    // Bytes waiting in the slave's input queue.
    int InputQueued() const;
    termios SlaveAttributes() const;
    // Puts the slave into raw mode before the code under test opens it.
    void MakeRaw();

private:
    int FMaster = -1;
    int FWatcher = -1;  // a slave descriptor of our own, to look at its queue and settings
    std::string FSlavePath;
};
