/*
 * Tests TComponent ownership. An owner frees what it owns, and a component deleted on its own
 * leaves its owner's list. FreeNotification makes a component receive Notification with opRemove
 * when the one it watches is destroyed. Probe logs its name from its destructor so the order of
 * frees can be checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lcl/Component.h"

namespace {

struct Probe : TComponent {
    Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
        : TComponent(owner), Log(log) { Name = std::move(name); }
    ~Probe() override { Log.push_back(Name); }
    std::vector<std::string>& Log;
};

struct Watcher : TComponent {
    using TComponent::TComponent;
    TComponent* Watched = nullptr;
    // Only the removal of the watched component clears the pointer, and other notifications are
    // ignored.
    void Notification(TComponent* c, TOperation op) override
    {
        if (op == TOperation::opRemove && c == Watched)
            Watched = nullptr;
    }
};

TEST(Component, OwnerFreesWhatItOwnsInReverseOrderOfCreation)
{
    std::vector<std::string> log;
    auto* owner = new Probe(nullptr, log, "owner");
    new Probe(owner, log, "a");
    auto* b = new Probe(owner, log, "b");
    new Probe(b, log, "b1");
    new Probe(owner, log, "c");
    // Each one's own destructor runs before it frees what it owns.
    delete owner;
    // Owned components are freed last-created first: c, then b followed by its own b1, then a.
    EXPECT_EQ(log, (std::vector<std::string>{"owner", "c", "b", "b1", "a"}));
}

TEST(Component, ComponentFreedEarlyLeavesItsOwnersList)
{
    std::vector<std::string> log;
    Probe owner(nullptr, log, "owner");
    auto* a = new Probe(&owner, log, "a");
    new Probe(&owner, log, "b");
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components()[0]->Name, "b");
}

TEST(Component, FreeNotificationDropsThePointerBeforeItDangles)
{
    Watcher w(nullptr);
    auto* target = new TComponent(nullptr);
    w.Watched = target;
    w.FreeNotification(target);
    delete target;
    EXPECT_EQ(w.Watched, nullptr);
}

}  // namespace
