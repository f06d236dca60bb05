/*
 * Builds the status line from the transfer names, the port, a block count and the message.
 */
#include "links/serial/StateText.h"

std::string BuildStateText(const TStateTextParts& Parts, const std::string& Msg)
{
    std::string text;
    if (Parts.Receiving)
        text.append("Receive\"").append(Parts.RecvRemoteName).append("\" to ");
    if (Parts.Sending)
        text.append("Send\"").append(Parts.SendRemoteName).append("\" to ");
    text.append(Parts.PortName).append(":");
    // One queued frame adds nothing; receiving with 3 blocks left and 2 queued shows Block[5].
    const std::int64_t blocks = (Parts.Receiving ? Parts.BlocksLeft : 0) + (Parts.QueueCount >= 2 ? Parts.QueueCount : 0);
    if (blocks > 0)
        text.append("Block[").append(std::to_string(blocks)).append("]");
    text.append(Msg);
    return text;
}
