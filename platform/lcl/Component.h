// Component ownership: an owner frees what it owns, in reverse order of creation; a component
// freed early leaves its owner's list. Components are created with new and an owner, as in the
// class library; a component without an owner belongs to whoever created it.
#pragma once

#include <string>
#include <vector>

#include "platform/lcl/Object.h"

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::vector<TComponent*>& Components() const { return FComponents; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }

    // Asks to be told (through Notification with opRemove) when AComponent is destroyed, so a
    // component can drop a pointer to something it does not own before it dangles.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    std::string Name;

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Frees the owned components now; derived destructors call it when the owned components
    // must go while the derived part still exists.
    void DestroyComponents();

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    bool FDestroying = false;
};
