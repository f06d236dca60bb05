/*
 * Tests the control layer's state and its notifications to views. With no widget set installed,
 * controls keep their bounds, caption, font, parent and alignment on their own. Make creates a
 * control under an owner, which frees it, and optionally a parent, which contains and lays it out.
 * With a RecordingWidgetSet installed through ScopedWidgetSet, views appear only when a form is
 * shown or a control joins a shown form. Each setter that changes a value tells its view once, and
 * views go with their control or when it loses its parent. The TStrings tests cover bounds checks,
 * text splitting and change events.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/lcl/Controls.h"
#include "platform/lcl/Exceptions.h"
#include "platform/lcl/Forms.h"
#include "tests/platform/controls/RecordingWidgetSet.h"

namespace {

// Owner and parent are separate: the owner frees the control, and a null parent leaves it
// unattached. Name is set before SetParent so that, if joining a shown parent creates a view, the
// view is logged under that name.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, const std::string& name)
{
    auto* c = new T(owner);
    c->Name = name;
    if (parent)
        c->SetParent(parent);
    return c;
}

TEST(Controls, StateIsKeptWithoutAnyView)
{
    TForm form(nullptr);
    auto* label = Make<TLabel>(&form, &form, "Label1");
    label->SetBounds(120, 0, 1056, 18);
    label->SetCaption("IPC fehlt");
    // Writing the font ends ParentFont, so EffectiveFont returns the label's own -13 and not the
    // form's font.
    label->Font().SetHeight(-13);

    EXPECT_FALSE(label->HasView());
    EXPECT_EQ(label->Left(), 120);
    EXPECT_EQ(label->Width(), 1056);
    EXPECT_EQ(label->Caption(), "IPC fehlt");
    EXPECT_EQ(label->EffectiveFont().Height(), -13);
    EXPECT_EQ(label->Parent(), &form);
    ASSERT_EQ(form.ControlCount(), 1);
    EXPECT_EQ(form.Controls()[0], label);
}

TEST(Controls, NegativeSizesBecomeZero)
{
    TPanel panel(nullptr);
    panel.SetBounds(5, 6, -3, -1);
    EXPECT_EQ(panel.Left(), 5);
    EXPECT_EQ(panel.Top(), 6);
    EXPECT_EQ(panel.Width(), 0);
    EXPECT_EQ(panel.Height(), 0);
}

TEST(Controls, FreeingAChildTakesItOutOfItsParent)
{
    TForm form(nullptr);
    auto* a = Make<TButton>(&form, &form, "a");
    auto* b = Make<TButton>(&form, &form, "b");
    // Deleting a child directly also removes it from its parent's and owner's lists, so the form
    // later frees only b.
    delete a;
    ASSERT_EQ(form.ControlCount(), 1);
    EXPECT_EQ(form.Controls()[0], b);
}

TEST(Controls, AChildOwnedElsewhereOutlivesItsParent)
{
    TComponent owner(nullptr);
    auto* label = Make<TLabel>(&owner, nullptr, "orphan");
    {
        TPanel panel(nullptr);
        // The panel on the stack is destroyed at the end of this block. The label, owned
        // elsewhere, survives with its parent cleared and is not freed.
        label->SetParent(&panel);
    }
    EXPECT_EQ(label->Parent(), nullptr);
    label->SetCaption("still usable");
    EXPECT_EQ(label->Caption(), "still usable");
}

TEST(Controls, AControlCannotBecomeItsOwnAncestor)
{
    TPanel outer(nullptr);
    TPanel inner(nullptr);
    inner.SetParent(&outer);
    // Both a cycle through a child and making a control its own parent throw Exception, and the
    // failed calls leave the parent as it was.
    EXPECT_THROW(outer.SetParent(&inner), Exception);
    EXPECT_THROW(outer.SetParent(&outer), Exception);
    EXPECT_EQ(outer.Parent(), nullptr);
}

TEST(Controls, ButtonClickRunsOnClickWithTheButtonAsSender)
{
    TButton button(nullptr);
    TObject* sender = nullptr;
    button.OnClick = [&](TObject* s) { sender = s; };
    button.Click();
    EXPECT_EQ(sender, &button);

    TButton silent(nullptr);
    // Click with no OnClick assigned does nothing and does not throw.
    EXPECT_NO_THROW(silent.Click());
}

TEST(Controls, WritingTheFontEndsParentFont)
{
    TPanel panel(nullptr);
    // Writing any font property ends the panel's ParentFont. Children added later still start with
    // ParentFont true.
    panel.Font().SetHeight(-19);
    EXPECT_FALSE(panel.ParentFont());

    auto* plain = Make<TLabel>(&panel, &panel, "plain");
    auto* own = Make<TLabel>(&panel, &panel, "own");
    own->Font().SetHeight(-13);

    EXPECT_TRUE(plain->ParentFont());
    EXPECT_EQ(plain->EffectiveFont().Height(), -19);
    EXPECT_EQ(own->EffectiveFont().Height(), -13);

    // Turning ParentFont back on drops the label's own -13 in favour of the panel's -19.
    own->SetParentFont(true);
    EXPECT_EQ(own->EffectiveFont().Height(), -19);
}

TEST(Controls, ColourWriteEndsParentColor)
{
    TPanel panel(nullptr);
    panel.SetParentColor(true);
    panel.SetColor(clYellow);
    EXPECT_FALSE(panel.ParentColor());
    EXPECT_EQ(panel.Color(), clYellow);
    EXPECT_EQ(clYellow, 0x00FFFF);
    EXPECT_EQ(clLime, 0x00FF00);
}

// Alignment: the message window's label fills the client area and follows its size.
TEST(Controls, ClientAlignedChildFillsItsParentAndFollowsIt)
{
    TForm form(nullptr);
    form.SetBounds(509, 36, 769, 36);
    auto* label = Make<TLabel>(&form, &form, "Label_Message");
    label->SetBounds(3, 4, 10, 10);
    // alClient replaces the label's own bounds 3,4,10,10 with the form's area 0,0,769,36.
    label->SetAlign(alClient);
    EXPECT_EQ(label->Left(), 0);
    EXPECT_EQ(label->Top(), 0);
    EXPECT_EQ(label->Width(), 769);
    EXPECT_EQ(label->Height(), 36);

    // Resizing the parent runs alignment again, so the label follows to 400 by 50.
    form.SetBounds(0, 0, 400, 50);
    EXPECT_EQ(label->Width(), 400);
    EXPECT_EQ(label->Height(), 50);

    // Its own bounds cannot move it off its place while aligned.
    label->SetBounds(7, 7, 7, 7);
    EXPECT_EQ(label->Left(), 0);
    EXPECT_EQ(label->Width(), 400);
}

TEST(Controls, EdgeAlignedChildrenStackAndClientTakesTheRest)
{
    TPanel parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    auto* top = Make<TPanel>(&parent, &parent, "top");
    top->SetHeight(10);
    top->SetAlign(alTop);
    auto* top2 = Make<TPanel>(&parent, &parent, "top2");
    top2->SetHeight(5);
    top2->SetAlign(alTop);
    auto* left = Make<TPanel>(&parent, &parent, "left");
    left->SetWidth(30);
    left->SetAlign(alLeft);
    auto* client = Make<TPanel>(&parent, &parent, "client");
    client->SetAlign(alClient);

    // Worked layout in the 200 by 100 panel. top takes rows 0 to 9 and top2 rows 10 to 14. left
    // starts at 15 with height 100-15 = 85 and width 30. client gets the rest: x 30, width 170, y
    // 15, height 85.
    EXPECT_EQ(top2->Top(), 10);
    EXPECT_EQ(left->Top(), 15);
    EXPECT_EQ(left->Height(), 85);
    EXPECT_EQ(client->Left(), 30);
    EXPECT_EQ(client->Top(), 15);
    EXPECT_EQ(client->Width(), 170);
    EXPECT_EQ(client->Height(), 85);

    // A hidden aligned child gives its room back.
    top->Hide();
    // With top hidden, top2 moves up to 0, and client gains top's 10 rows: top 5, height 95.
    EXPECT_EQ(top2->Top(), 0);
    EXPECT_EQ(client->Top(), 5);
    EXPECT_EQ(client->Height(), 95);
}

TEST(Strings, LinesAreAddedDeletedAndJoined)
{
    TMemo memo(nullptr);
    memo.Lines().Add("Test_0815[1235 MB]");
    memo.Lines().Add("Test_0816[2 MB]");
    // Delete shifts later lines down, so the second line becomes index 0. Text ends every line
    // with a line feed, the last one included.
    memo.Lines().Delete(0);
    ASSERT_EQ(memo.Lines().Count(), 1);
    EXPECT_EQ(memo.Lines()[0], "Test_0816[2 MB]");
    EXPECT_EQ(memo.Lines().Text(), "Test_0816[2 MB]\n");
}

TEST(Strings, IndexOutOfRangeIsAnErrorNotACrash)
{
    TStrings lines;
    EXPECT_THROW(lines.Delete(0), Exception);
    EXPECT_THROW(lines[0], Exception);
    lines.Add("x");
    // Negative indexes throw just as indexes past the end do. Insert accepts Count as a position,
    // which appends, but not Count+1.
    EXPECT_THROW(lines[-1], Exception);
    EXPECT_THROW(lines.Insert(2, "y"), Exception);
    lines.Insert(1, "y");
    EXPECT_EQ(lines.Text(), "x\ny\n");
    try {
        lines.Delete(5);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "List index (5) out of bounds");
    }
}

TEST(Strings, TextSplitsAtLineFeeds)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A trailing line feed ends the last line instead of starting an empty one, and a CR before a
    // LF is dropped. Other bytes, including NUL and non-ASCII ones, pass through unchanged, so two
    // line feeds give two empty lines.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"\n\n", {"", ""}},
        {std::string("\xff\0z", 3), {std::string("\xff\0z", 3)}},
    };
    for (const Case& c : cases) {
        TStrings s;
        s.SetText(c.text);
        EXPECT_EQ(s.Items(), c.lines) << c.text;
    }
}

TEST(Strings, EveryChangeTellsWhatItWas)
{
    TStrings s;
    std::vector<std::string> told;
    // Inserted is told after the line is in place, so s[c.Index] reads it. Deleted carries the
    // removed text in Removed because the line is already gone.
    s.OnChange = [&](const TStringsChange& c) {
        switch (c.Kind) {
        case TStringsChange::Inserted:
            told.push_back("+" + std::to_string(c.Index) + " " + s[c.Index]);
            break;
        case TStringsChange::Deleted:
            told.push_back("-" + std::to_string(c.Index) + " " + *c.Removed);
            break;
        case TStringsChange::Reset:
            told.push_back("reset " + std::to_string(s.Count()));
            break;
        }
    };
    s.Add("a");
    s.Add("b");
    s.Insert(1, "c");
    s.Delete(0);
    // After Delete(0) the list is c, b, so index 1 is b.
    s.Delete(1);
    s.Clear();
    // The second Clear finds the list empty and tells nothing. SetText then tells a single reset
    // for both lines, not two inserts.
    s.Clear();
    s.SetText("x\ny");
    EXPECT_EQ(told, (std::vector<std::string>{"+0 a", "+1 b", "+1 c", "-0 a", "-1 b", "reset 0", "reset 2"}));
}

// ---- views

struct ViewFixture : ::testing::Test {
    RecordingWidgetSet Set;
    // Use is declared after Set, so it is destroyed first and uninstalls the widget set before Set
    // goes away.
    ScopedWidgetSet Use{Set};
};

TEST_F(ViewFixture, ShowingAFormAttachesViewsParentFirst)
{
    TForm form(nullptr);
    form.Name = "form";
    auto* panel = Make<TPanel>(&form, &form, "panel");
    Make<TLabel>(&form, panel, "inner");
    Make<TButton>(&form, &form, "button");
    // Building the tree before Show creates no views.
    EXPECT_TRUE(Set.Created.empty());

    // Show creates views depth-first, parent before children and in the order they were added, so
    // the panel's inner label comes before the form's later button.
    form.Show();
    EXPECT_EQ(Set.Created, (std::vector<std::string>{"form", "panel", "inner", "button"}));
    EXPECT_TRUE(Set.Told("form", TControlChange::Visible));
    EXPECT_TRUE(Set.Told("form", TControlChange::BringToFront));
}

TEST_F(ViewFixture, AControlJoiningAShownFormGetsItsViewAtOnce)
{
    TForm form(nullptr);
    form.Show();
    // Owned by the shown form but with no parent, the control gets no view yet.
    auto* late = Make<TPanel>(&form, nullptr, "late");
    EXPECT_FALSE(late->HasView());
    late->SetParent(&form);
    EXPECT_TRUE(late->HasView());
}

TEST_F(ViewFixture, EverySetterTellsTheView)
{
    TForm form(nullptr);
    form.Show();
    auto* label = Make<TLabel>(&form, &form, "l");
    // This drops what was logged while the label joined the shown form, so only the setters below
    // are compared.
    Set.Changes.clear();

    label->SetBounds(1, 2, 3, 4);
    label->SetCaption("x");
    label->Hide();
    label->SetEnabled(false);
    label->SetColor(clRed);
    label->Font().SetHeight(-21);
    label->SetAlignment(taCenter);

    using C = TControlChange;
    EXPECT_EQ(Set.ChangesOf("l"), (std::vector<std::pair<std::string, C>>{
                                      {"l", C::Bounds},
                                      {"l", C::Caption},
                                      {"l", C::Visible},
                                      {"l", C::Enabled},
                                      {"l", C::Color},
                                      {"l", C::Font},
                                      {"l", C::Alignment},
                                  }));

    // Writing what is already there tells nobody.
    Set.Changes.clear();
    // Repeating the same values, and hiding an already hidden label, must log nothing.
    label->SetBounds(1, 2, 3, 4);
    label->SetCaption("x");
    label->Hide();
    EXPECT_TRUE(Set.Changes.empty());
}

TEST_F(ViewFixture, AParentsFontChangeReachesChildrenThatUseIt)
{
    TForm form(nullptr);
    auto* panel = Make<TPanel>(&form, &form, "panel");
    Make<TLabel>(&form, panel, "inherits");
    auto* own = Make<TLabel>(&form, panel, "own");
    own->Font().SetHeight(-13);
    form.Show();
    Set.Changes.clear();

    // The font change is told to the panel and to each child whose ParentFont is still true. own
    // set its font above, so it is left out.
    panel->Font().SetHeight(-19);
    EXPECT_TRUE(Set.Told("panel", TControlChange::Font));
    EXPECT_TRUE(Set.Told("inherits", TControlChange::Font));
    EXPECT_FALSE(Set.Told("own", TControlChange::Font));
}

TEST_F(ViewFixture, MemoLinesReachTheView)
{
    TForm form(nullptr);
    auto* memo = Make<TMemo>(&form, &form, "memo");
    form.Show();
    Set.Changes.clear();
    // Each Lines change is told as one Lines notification, whatever its kind.
    memo->Lines().Add("a");
    memo->Lines().Delete(0);
    memo->SetReadOnly(true);
    using C = TControlChange;
    EXPECT_EQ(Set.ChangesOf("memo"),
              (std::vector<std::pair<std::string, C>>{
                  {"memo", C::Lines}, {"memo", C::Lines}, {"memo", C::ReadOnly}}));
}

TEST_F(ViewFixture, ViewsGoWithTheirControls)
{
    {
        TForm form(nullptr);
        auto* panel = Make<TPanel>(&form, &form, "panel");
        auto* inner = Make<TLabel>(&form, panel, "inner");
        form.Show();
        // Three views exist: form, panel and inner label.
        EXPECT_EQ(Set.Alive.size(), 3u);
        // Deleting the panel destroys its view and detaches its child, whose view goes too,
        // leaving only the form's view.
        delete panel;
        // The label is the form's and stays, without a parent and so without a view.
        EXPECT_EQ(Set.Alive.size(), 1u);
        EXPECT_EQ(inner->Parent(), nullptr);
        EXPECT_FALSE(inner->HasView());
    }
    // Leaving the block destroys the form, which frees the label it owns, and the last view goes
    // with it.
    EXPECT_TRUE(Set.Alive.empty());
}

TEST_F(ViewFixture, AChildThatLosesItsParentLosesItsView)
{
    TComponent owner(nullptr);
    auto* label = Make<TLabel>(&owner, nullptr, "orphan");
    {
        TForm form(nullptr);
        label->SetParent(&form);
        form.Show();
        EXPECT_TRUE(label->HasView());
    }
    // The form's destruction cleared the label's parent and with it the label's view, while the
    // label itself lives on under owner.
    EXPECT_FALSE(label->HasView());
    EXPECT_TRUE(Set.Alive.empty());
}

}  // namespace
