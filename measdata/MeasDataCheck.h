// The measuring-data window: sizes and lists the test folders of the measuring-data folder,
// shows the limits, the total and the program version, and when the total is over the maximum
// removes the oldest test folders until it is at or below the minimum. Its 1000 ms timer
// removes on the first event and hides the window on the second.
//
// Use: create it owned by the main window, then call CheckFolder(folder ending in "/",
// minimum MB, maximum MB) once; everything else happens in the window's own timer events.
// A request to end the program (a signal) stops the check or the removal at its next
// checkpoint: the list is freed and nothing more is removed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "measdata/FileDetails.h"
#include "platform/lcl/Controls.h"
#include "platform/lcl/Forms.h"
#include "platform/lcl/Timer.h"

class TForm_MeasDataCheck : public TForm {
public:
    // Built from the stored design: hidden, timer running, no list.
    explicit TForm_MeasDataCheck(TComponent* AOwner);

    // Shows the window, scans and lists Folder, shows the limits, the total and the version,
    // and arms the removal. Folder names the measuring-data folder and ends in "/".
    void CheckFolder(const std::string& Folder, std::int32_t MinMB, std::int32_t MaxMB);
    // The total size in bytes of what Pattern (folder ending in "/", then a name mask) lists;
    // each matching folder in it is added to List when one is given.
    std::int64_t ScanFolder(TFileDetailsList* List, const std::string& Pattern);
    // First event: RemoveOldest; second: hide the window; later ones only count.
    void Timer1Timer(TObject* Sender);
    void Timer1StartTimer(TObject* Sender);
    void RemoveOldest();
    // Frees the list with its entries, if there is one, and leaves none.
    void ClearList();

    // The listed test folders, oldest first, or none.
    const TFileDetailsList* List() const { return FList.get(); }
    std::int32_t Ticks() const { return FTicks; }
    std::int64_t MinBytes() const { return FMinBytes; }
    std::int64_t MaxBytes() const { return FMaxBytes; }
    std::int64_t Total() const { return FTotal; }
    const std::string& Folder() const { return FFolder; }

    TMemo* Memo1;
    TLabel* Label1;
    TLabel* Label_MinVal;
    TLabel* Label_Cur;
    TLabel* Label_CurVal;
    TLabel* Label_Max;
    TLabel* Label_MaxVal;
    TLabel* Label_Version;
    TLabel* Label_VersionVal;
    TPanel* Panel_Info;
    TLabel* Label_FileName;
    TLabel* Label_FileNameVal;
    TPanel* Panel_InfoOK;
    TTimer* Timer1;

private:
    // The oldest folders until the excess over the minimum is made up.
    void RemoveExcess();

    std::unique_ptr<TFileDetailsList> FList;
    std::int32_t FTicks = 0;
    std::int64_t FMinBytes = 0;
    std::int64_t FMaxBytes = 0;
    std::int64_t FTotal = 0;
    std::string FFolder;
};
