#include "measdata/MeasDataCheck.h"

#include <algorithm>
#include <limits>

#include "common/CommonUtils.h"
#include "measdata/FolderScan.h"
#include "measdata/TestFolderRemoval.h"
#include "platform/lcl/BusyDrawing.h"

namespace {

constexpr std::int64_t kBytesPerMB = 1'000'000;

TLabel* MakeLabel(TComponent* Owner, TWinControl* Parent, const char* Name, int Left, int Top,
                  int Width, int Height, bool AutoSize, const char* Caption)
{
    auto* l = new TLabel(Owner);
    l->Name = Name;
    l->SetParent(Parent);
    l->SetBounds(Left, Top, Width, Height);
    l->SetAutoSize(AutoSize);
    l->SetCaption(Caption);
    return l;
}

TPanel* MakePanel(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption,
                  TColor Color, bool Visible)
{
    auto* p = new TPanel(Owner);
    p->Name = Name;
    p->SetParent(Parent);
    p->SetBounds(11, 424, 480, 79);
    p->SetCaption(Caption);
    p->SetColor(Color);
    p->Font().SetHeight(-19);
    p->SetVisible(Visible);
    return p;
}

// Oldest first, checking in as the rest of the check does: a hundred thousand folders cost
// some two million comparisons. A checkpoint only draws, and never looks at the list; when it
// stops the work, every entry is still held by the list or by the sort's buffer, which frees
// it.
void SortOldestFirst(TFileDetailsList& List)
{
    constexpr unsigned kComparisonsPerCheckpoint = 256;
    unsigned comparisons = 0;
    std::stable_sort(List.begin(), List.end(), [&comparisons](const auto& A, const auto& B) {
        if (++comparisons % kComparisonsPerCheckpoint == 0)
            BusyCheckpoint();
        return CompareFileTime(*A, *B) < 0;
    });
}

}  // namespace

TForm_MeasDataCheck::TForm_MeasDataCheck(TComponent* AOwner) : TForm(AOwner)
{
    Name = "Form_MeasDataCheck";
    SetBounds(733, 165, 502, 544);
    SetCaption("Measuring data files");
    SetFormStyle(fsSystemStayOnTop);
    SetPosition(poScreenCenter);
    // The design leaves the window's font open; its spacing ("Data:" and its value 32 pixels
    // apart) is made for a small one, about 8 points.
    Font().SetHeight(-11);

    Memo1 = new TMemo(this);
    Memo1->Name = "Memo1";
    Memo1->SetParent(this);
    Memo1->SetBounds(48, 72, 400, 344);

    // Labels that size themselves get the room up to their neighbour; the design's fixed
    // widths stand as given.
    Label1 = MakeLabel(this, this, "Label1", 48, 24, 57, 15, true, "Minimum:");
    Label_MinVal = MakeLabel(this, this, "Label_MinVal", 109, 24, 80, 15, true, "0");
    Label_Cur = MakeLabel(this, this, "Label_Cur", 200, 24, 30, 15, true, "Data:");
    Label_CurVal = MakeLabel(this, this, "Label_CurVal", 232, 24, 64, 15, false, "0");
    Label_Max = MakeLabel(this, this, "Label_Max", 344, 24, 59, 15, true, "Maximum:");
    Label_MaxVal = MakeLabel(this, this, "Label_MaxVal", 405, 24, 43, 15, false, "0");
    Label_Version = MakeLabel(this, this, "Label_Version", 8, 520, 59, 15, true, "Version:");
    Label_VersionVal = MakeLabel(this, this, "Label_VersionVal", 69, 520, 75, 15, false, "0");

    Panel_Info = MakePanel(this, this, "Panel_Info",
                           "Removing files! Please wait and keep system running! ", clYellow, false);
    Label_FileName = MakeLabel(this, Panel_Info, "Label_FileName", 8, 48, 27, 16, true, "File:");
    Label_FileName->Font().SetHeight(-13);
    Label_FileNameVal =
        MakeLabel(this, Panel_Info, "Label_FileNameVal", 37, 48, 435, 16, false, "Filename");
    Label_FileNameVal->Font().SetHeight(-13);

    Panel_InfoOK = MakePanel(this, this, "Panel_InfoOK", "Meas-File-System checked!", clLime, true);

    // On from the start, as the design has it, with the default interval of 1000 ms.
    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    Timer1->OnTimer = [this](TObject* Sender) { Timer1Timer(Sender); };
    // The timer's countdown has just started.
    Timer1StartTimer(Timer1);
}

void TForm_MeasDataCheck::CheckFolder(const std::string& Folder, std::int32_t MinMB,
                                      std::int32_t MaxMB)
{
    Show();
    // Every removal path is this folder plus a listed name; without the final "/" it would
    // name a sibling of the folder.
    FFolder = Folder;
    if (!FFolder.empty() && FFolder.back() != '/')
        FFolder += '/';
    Panel_InfoOK->Hide();

    ClearList();
    FList = std::make_unique<TFileDetailsList>();
    // The scan may take seconds; the window shows meanwhile what it holds, and nothing else
    // is handled.
    TBusyDrawing busy;
    try {
        BusyCheckpoint();
        FTotal = ScanFolder(FList.get(), FFolder + "*Test*");
        SortOldestFirst(*FList);
        for (const auto& e : *FList) {
            // A hundred thousand lines take their time too.
            BusyCheckpoint();
            Memo1->Lines().Add(e->Name + "[" + MBText(e->Size) + " MB]");
        }

        Label_MaxVal->SetCaption(std::to_string(MaxMB));
        Label_MinVal->SetCaption(std::to_string(MinMB));
        FMinBytes = std::int64_t{MinMB} * kBytesPerMB;
        FMaxBytes = std::int64_t{MaxMB} * kBytesPerMB;
        Label_CurVal->SetCaption(MBText(FTotal));
        Label_VersionVal->SetCaption(GetFileVersion());
        if (FTotal > FMaxBytes)
            Panel_Info->Show();
        BusyCheckpoint();
    } catch (const EEndRequested&) {
        // The program ends before the removal could run; without a list nothing is removed on
        // the strength of a scan that did not finish.
        ClearList();
        return;
    }
    // Already on since the window was made: this neither restarts nor delays it.
    Timer1->SetEnabled(true);
}

std::int64_t TForm_MeasDataCheck::ScanFolder(TFileDetailsList* List, const std::string& Pattern)
{
    return ScanFolderTree(List, Pattern);
}

void TForm_MeasDataCheck::Timer1Timer(TObject*)
{
    if (FTicks == 0)
        RemoveOldest();
    else if (FTicks == 1)
        Hide();
    if (FTicks < std::numeric_limits<std::int32_t>::max())
        ++FTicks;
}

void TForm_MeasDataCheck::Timer1StartTimer(TObject*)
{
    FTicks = 0;
}

void TForm_MeasDataCheck::RemoveOldest()
{
    // The operator is asked to wait and keep the board on: the request, the list and the
    // folder being deleted stay drawn however long the deletion takes.
    TBusyDrawing busy;
    try {
        if (FTotal > FMaxBytes)
            RemoveExcess();
    } catch (const EEndRequested&) {
        // The program ends: the folder being deleted stays half deleted and is found again at
        // the next start, and the later ones stay. The request to wait stays up to the end.
        ClearList();
        return;
    }
    ClearList();
    Panel_Info->Hide();
    Panel_InfoOK->Show();
}

void TForm_MeasDataCheck::RemoveExcess()
{
    Panel_Info->Show();
    BusyCheckpoint();
    std::int64_t excess = FTotal - FMinBytes;
    std::int64_t removed = 0;
    if (!FList)
        return;
    for (const auto& e : *FList) {
        if (excess <= 0)
            break;
        // A folder that cannot be deleted counts as removed all the same; what is left is
        // found again at the next start.
        excess -= e->Size;
        removed += e->Size;
        if (Memo1->Lines().Count() > 0)
            Memo1->Lines().Delete(0);
        Label_CurVal->SetCaption(MBText(FTotal - removed));
        Label_FileNameVal->SetCaption(FFolder + e->Name);
        BusyCheckpoint();
        RemoveTestFolder(FFolder, e->Name);
    }
}

void TForm_MeasDataCheck::ClearList()
{
    FList.reset();
}
