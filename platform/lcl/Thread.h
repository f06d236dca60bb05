// The platform thread class: a thread body (Execute) on a thread of its own with a chosen stack
// size, a request-to-end flag that the body polls, and a wait for its end. The thread runs only
// once Start is called, so a derived class is complete before its body begins.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>

#include "platform/lcl/Object.h"

class TThread : public TObject {
public:
    static constexpr std::size_t DefaultStackSize = 4 * 1024 * 1024;

    explicit TThread(std::size_t StackSize = DefaultStackSize);
    // A thread still running is asked to end and waited for here; a derived class whose body
    // uses its own members must do that in its own destructor already (Terminate, WaitFor).
    ~TThread() override;

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the body on a new thread; raises Exception when the thread cannot be created or
    // was started before.
    void Start();
    // Asks the body to end; it sees the request through Terminated.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // Waits until the body has returned (at once when it was never started) and gives its
    // ReturnValue.
    int WaitFor();
    // True once the body has returned (normally or by an error).
    bool Finished() const { return FFinished.load(); }
    // The error that ended the body, if one did (empty otherwise); read it after WaitFor.
    std::exception_ptr FatalException() const { return FFatalException; }
    std::size_t StackSize() const { return FStackSize; }

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int Value) { FReturnValue = Value; }

private:
    static void* Run(void* Self);

    std::size_t FStackSize;
    pthread_t FHandle{};
    bool FStarted = false;
    bool FJoined = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    int FReturnValue = 0;
    std::exception_ptr FFatalException;
};
