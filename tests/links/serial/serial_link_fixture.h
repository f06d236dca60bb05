// A switched-on serial link on the pseudo-terminal press, recording what the link reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/serial/ModemReplies.h"
#include "serial_press.h"

std::string Singles(std::initializer_list<float> Values);
float SingleAt(const std::string& Data, int Index);

class SerialLinkFixture : public ::testing::Test {
protected:
    void SetUp() override;

    TSerialPress Press;
    std::unique_ptr<TQVModem> Modem;
    std::vector<std::string> States;
    std::vector<std::string> Events;
    std::vector<std::pair<int, float>> Params;
    std::vector<std::pair<std::string, std::string>> Received;
};
