/*
 * Packs lists of floats four bytes per value and reads them back by index. The fixture setup
 * connects each of the link's callbacks to a recording vector before switching the link on.
 */
#include "serial_link_fixture.h"

std::string Singles(std::initializer_list<float> Values)
{
    std::string out;
    for (float v : Values) {
        std::uint8_t b[4];
        SingleToLE(v, b);
        out.append(reinterpret_cast<const char*>(b), 4);
    }
    return out;
}

float SingleAt(const std::string& Data, int Index)
{
    // Index counts 4-byte values, so Index 2 reads bytes 8 to 11.
    return SingleFromLE(reinterpret_cast<const std::uint8_t*>(Data.data()) + 4 * Index);
}

void SerialLinkFixture::SetUp()
{
    Modem = std::make_unique<TQVModem>(nullptr);
    Modem->OnStateChanged = [this](TObject*) { States.push_back(Modem->StateText()); };
    Modem->OnConnectStateChanged = [this](TObject*) { Events.push_back("state"); };
    Modem->OnConnect = [this](TObject*) { Events.push_back("connect"); };
    Modem->OnSendComplete = [this](TObject*) { Events.push_back("complete"); };
    Modem->OnParamChanged = [this](TObject*, std::int32_t Nr, float Value) { Params.emplace_back(Nr, Value); };
    Modem->OnReceive = [this](TObject*, const std::string& Cmd, const std::string& Param) {
        Received.emplace_back(Cmd, Param);
    };
    // Every handler is attached before the link is enabled, so reports made once it is switched on
    // are recorded.
    Modem->SetEnabled(true);
}
