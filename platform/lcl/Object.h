// Root of the class hierarchy and the event types that every component uses.
// Events are std::function members; "assigned" means non-empty, and the sender comes first.
#pragma once

#include <cstdint>
#include <functional>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TParamChangeEvent = std::function<void(TObject* Sender, std::int32_t ParamNr, float Value)>;
