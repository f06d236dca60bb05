// The press control's trigger properties: True written after False issues the command once.
// Some store the value before their command runs, others after it, so an event handler run
// by the command sees the old or the new value; each setter names its order.
#include "press/PressControl.h"

void TPressControlD::WriteTrigger(bool& Stored, bool Value, TTriggerOrder Order, void (TPressControlD::*Action)())
{
    // Writing the stored value again does nothing, so a command runs only on a change from False
    // to True. A change back to False only stores the value.
    if (Value == Stored)
        return;
    // If Action throws here, Stored stays True, and a further True is ignored until False has been
    // written.
    if (Order == TTriggerOrder::StoreThenAct) {
        Stored = Value;
        if (Value)
            (this->*Action)();
    } else {
        // While Action runs, Stored still reads False. If Action throws, Stored stays False, so
        // the next True tries the command again.
        if (Value)
            (this->*Action)();
        Stored = Value;
    }
}

void TPressControlD::SetDriveUp(bool Value)
{
    WriteTrigger(FDriveUp, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoDriveUp);
}

void TPressControlD::SetDriveDown(bool Value)
{
    WriteTrigger(FDriveDown, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoDriveDown);
}

void TPressControlD::SetDriveCloseTools(bool Value)
{
    WriteTrigger(FDriveCloseTools, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoDriveCloseTools);
}

void TPressControlD::SetDriveOpenTools(bool Value)
{
    WriteTrigger(FDriveOpenTools, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoDriveOpenTools);
}

void TPressControlD::SetDriveStop(bool Value)
{
    // DecodeStatusWord also sets FDriveUp, FDriveDown and FDriveStop from the status word. Writing
    // True for a state the press already reports is therefore a no-op.
    WriteTrigger(FDriveStop, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoDriveStop);
}

void TPressControlD::SetTest_TransferTestParameter(bool Value)
{
    // TransferTestParameter sends the block only over the serial or UDP link. With lmNone, nothing
    // is sent, but the flag is still stored as True.
    WriteTrigger(FTest_TransferTestParameter, Value, TTriggerOrder::StoreThenAct, &TPressControlD::TransferTestParameter);
}

void TPressControlD::SetTest_StartTest(bool Value)
{
    WriteTrigger(FTest_StartTest, Value, TTriggerOrder::StoreThenAct, &TPressControlD::DoStartTest);
}

void TPressControlD::SetTest_Pause(bool Value)
{
    WriteTrigger(FTest_Pause, Value, TTriggerOrder::StoreThenAct, &TPressControlD::DoPause);
}

void TPressControlD::SetTest_ExitPause(bool Value)
{
    WriteTrigger(FTest_ExitPause, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoExitPause);
}

void TPressControlD::SetTest_PerformHysterese(bool Value)
{
    WriteTrigger(FTest_PerformHysterese, Value, TTriggerOrder::StoreThenAct, &TPressControlD::DoPerformHysterese);
}

void TPressControlD::SetTest_IsYieldPoint(bool Value)
{
    WriteTrigger(FTest_IsYieldPoint, Value, TTriggerOrder::StoreThenAct, &TPressControlD::DoYieldPoint);
}

void TPressControlD::SetTest_Exit(bool Value)
{
    // DecodeStatusWord also sets FTest_Exit from bit 0x20. While that bit is reported set,
    // SetTest_Exit(true) does nothing.
    WriteTrigger(FTest_Exit, Value, TTriggerOrder::ActThenStore, &TPressControlD::DoExitTest);
}

void TPressControlD::SetS_Zero(bool Value)
{
    WriteTrigger(FS_Zero, Value, TTriggerOrder::StoreThenAct, &TPressControlD::DoSetsZero);
}

void TPressControlD::SetF_Zero(bool Value)
{
    WriteTrigger(FF_Zero, Value, TTriggerOrder::StoreThenAct, &TPressControlD::DoSetFZero);
}
