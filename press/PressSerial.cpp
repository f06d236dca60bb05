// The press control's serial side: creating the serial link, the settings that reach it, and
// the two ways commands use it (a parameter write, a framed command).
#include "press/PressControl.h"

void TPressControlD::CreateSerialLink()
{
    FModem = new TQVModem(this);
    FModem->SetPollInterval(200);
    FModem->OnParamChanged = [this](TObject* Sender, std::int32_t ParamNr, float Value) {
        ParamReceived(Sender, ParamNr, Value);
    };
    FModem->OnStateChanged = [this](TObject* Sender) { StateChanged(Sender); };
    FModem->ConfigFileName = "wp.cal";
    FModem->SetPortName("/dev/ttyAMA0");
    FModem->SetEnabled(false);
}

void TPressControlD::SetInterfaceSerialAllowed(bool Value)
{
    FInterfaceSerialAllowed = Value;
    UpdateInterfaces();
}

void TPressControlD::SetSerialPort(const std::string& Value)
{
    FSerialPort = Value.substr(0, 255);
    FModem->SetPortName(FSerialPort);
}

void TPressControlD::SerialSendFrame(const std::string& Cmd, const std::string& Data)
{
    FModem->SendFrame(Cmd, Data.data(), static_cast<std::int32_t>(Data.size()), false, true);
}

void TPressControlD::SerialSetParam(std::int32_t ParamNr, float Value)
{
    FModem->SetParam(static_cast<std::uint8_t>(ParamNr & 0xFF), Value);
}
