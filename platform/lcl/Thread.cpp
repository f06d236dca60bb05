/*
 * Runs Execute on a pthread made with the chosen stack size: Start creates it with Run as its
 * entry, Run keeps any error from the body and then sets the finished flag, and WaitFor joins at
 * most once, which the destructor relies on too.
 */
#include "platform/lcl/Thread.h"

#include <cstring>

#include "platform/lcl/Exceptions.h"

TThread::TThread(std::size_t StackSize) : FStackSize(StackSize) {}

TThread::~TThread()
{
    if (FStarted && !FJoined) {
        Terminate();
        WaitFor();
    }
}

void* TThread::Run(void* Self)
{
    auto* T = static_cast<TThread*>(Self);
    try {
        T->Execute();
    } catch (...) {
        // An error leaving the body would end the process; it ends only this thread.
        T->FFatalException = std::current_exception();
    }
    T->FFinished.store(true);
    return nullptr;
}

void TThread::Start()
{
    if (FStarted)
        throw Exception("Thread was started already");
    pthread_attr_t Attr;
    pthread_attr_init(&Attr);
    int Err = pthread_attr_setstacksize(&Attr, FStackSize);
    if (Err == 0)
        Err = pthread_create(&FHandle, &Attr, &TThread::Run, this);
    pthread_attr_destroy(&Attr);
    if (Err != 0)
        throw Exception(std::string("Failed to create new thread: ") + std::strerror(Err));
    FStarted = true;
}

int TThread::WaitFor()
{
    if (FStarted && !FJoined) {
        // FJoined keeps a second WaitFor, or the destructor after one, from joining the same
        // handle again.
        pthread_join(FHandle, nullptr);
        FJoined = true;
    }
    return FReturnValue;
}
