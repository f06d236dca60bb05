// The message bar on the X server: every text the relay puts there fits its 769 pixels in the
// bar's own font, whatever system reason it carries, so no reason is cut off at the edge.
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/Config.h"
#include "app/Message.h"
#include "app/ValuesLost.h"
#include "platform/lcl/FileErrors.h"
#include "platform/lcl/IniFile.h"
#include "platform/lcl/gui/GtkWidgetSet.h"
#include "tests/platform/gui/GuiFixture.h"

namespace {

// The reasons a write into the values pipe can fail with (a full pipe's is said otherwise), and those of a pairing's save (open,
// write, sync, mode and owner, rename) on a card or a file system that refuses it.
const int PipeWriteErrors[] = {EBADF, EFAULT, EFBIG, EINTR, EINVAL, EIO, ENOSPC, EPERM, EPIPE, EDQUOT};
const int SaveErrors[] = {EACCES, EBUSY,   EDQUOT, EEXIST, EFBIG,  EINTR, EINVAL, EIO,    EISDIR,
                          ELOOP,  EMFILE,  EMLINK, ENAMETOOLONG,   ENFILE, ENOENT, ENOMEM, ENOSPC,
                          ENOTDIR, EOVERFLOW, EPERM, EROFS, ETXTBSY, EXDEV};
const char* const LongestAddress = "255.255.255.255";

std::string RefusedNotice(const std::exception& Refusal)
{
    return ValuesLostNotice(&Refusal).Text;
}

struct MessageBarOnX : GuiFixture {
    void SetUp() override
    {
        GuiFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        App.CreateForm(Form_Message);
    }

    // The width in pixels that Text takes in the bar's label, in the label's own font: the
    // label is as wide as the bar whatever it holds.
    int WidthOf(const std::string& Text)
    {
        Form_Message->ShowMsg(Text, 5000);
        FlushGtkMirror();
        GtkWidget* label = CaptionWidgetOf(*Form_Message->Label_Message);
        PangoLayout* layout = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        g_object_unref(layout);
        return width;
    }
};

TEST_F(MessageBarOnX, EveryMessageOfTheRelayFitsTheBarWithItsLongestReason)
{
    std::vector<std::string> texts = {
        "Pairing reset! Pair with next connected press!",
        WaitingMessage(LongestAddress).Text,
        WaitingMessage("").Text,
        PairedMessage(LongestAddress).Text,
        std::string("Updating machine! Please wait! ") + LongestAddress,
        std::string("No update file found!") + LongestAddress,
        "Cannot update, no machine address!",
        std::string("Press Update succesfull! Please reboot!") + LongestAddress,
        ValuesLostNotice(nullptr).Text,
        RefusedNotice(Exception("the channel is not connected")),
        ValuesLostCostNotice(1).Text,
        ValuesLostCostNotice(std::numeric_limits<std::uint64_t>::max()).Text,
    };
    for (const int e : PipeWriteErrors)
        texts.push_back(RefusedNotice(EWriteError("refused", e)));
    for (const int e : SaveErrors)
        texts.push_back(UnsavedPairingMessage("/home/pi/BRISOLEX.INI", EIniFileError("Cannot save file", "x", e)).Text);

    // A text of many wide letters shows that the measure is the bar's font, not a guess.
    ASSERT_GT(WidthOf(std::string(75, 'W')), 769);
    for (const auto& text : texts)
        EXPECT_LE(WidthOf(text), 769) << text;
}

}  // namespace
