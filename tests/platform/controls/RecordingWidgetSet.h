// A widget set that records what each view is told, so the state layer's notifications can be
// checked without a display.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/lcl/Controls.h"

// Stands in for the display. CreateView gives each control a View that adds the control to Alive
// and its name to Created when constructed, removes it from Alive when destroyed, and appends
// every Changed call to Changes. ChangesOf and Told then query that log, Initialize only counts
// its calls, and the screen size is fixed at 1920 by 1080.
struct RecordingWidgetSet : IWidgetSet {
    struct View : IControlView {
        View(RecordingWidgetSet& Set, TControl& Control) : Set(Set), Control(Control)
        {
            Set.Alive.push_back(&Control);
            Set.Created.push_back(Control.Name);
        }
        // std::erase drops every entry for this control, so Alive holds exactly the controls whose
        // views still exist. It stores raw pointers and owns none of them.
        ~View() override { std::erase(Set.Alive, &Control); }
        void Changed(TControlChange What) override { Set.Changes.push_back({Control.Name, What}); }
        RecordingWidgetSet& Set;
        TControl& Control;
    };

    void Initialize() override { ++Initialized; }
    std::unique_ptr<IControlView> CreateView(TControl& Control) override
    {
        return std::make_unique<View>(*this, Control);
    }
    int ScreenWidth() override { return 1920; }
    int ScreenHeight() override { return 1080; }

    // Keeps the order in which changes were told and leaves out other controls' entries.
    std::vector<std::pair<std::string, TControlChange>> ChangesOf(const std::string& name) const
    {
        std::vector<std::pair<std::string, TControlChange>> out;
        for (const auto& c : Changes)
            if (c.first == name)
                out.push_back(c);
        return out;
    }
    bool Told(const std::string& name, TControlChange what) const
    {
        for (const auto& c : Changes)
            if (c.first == name && c.second == what)
                return true;
        return false;
    }

    int Initialized = 0;
    std::vector<std::string> Created;
    std::vector<TControl*> Alive;
    std::vector<std::pair<std::string, TControlChange>> Changes;
};
