#include "nemra/vst3/deferred.h"

#include "nemra/core/nogc.h"
#include "nemra/vst3/client.h"

namespace nemra::vst3 {

namespace {
// The deliveries this thread is inside, innermost first (they nest when a host runs its loop from
// inside restartComponent).
thread_local DeliveryGate::Pass* tPasses = nullptr;
} // namespace

DeliveryGate::DeliveryGate() noexcept
{
    _lock.create();
    _idle.create();
}

bool DeliveryGate::enter(Pass& pass) noexcept
{
    {
        MutexLocker g(_lock);
        if (_closed)
            return false;
        ++_running;
    }
    pass.gate = this;
    pass.outer = tPasses;
    tPasses = &pass;
    return true;
}

void DeliveryGate::leave(Pass& pass) noexcept
{
    tPasses = pass.outer;
    MutexLocker g(_lock);
    --_running;
    _idle.notifyAll();
}

int DeliveryGate::passesOfThisThread() const noexcept
{
    int n = 0;
    for (const Pass* p = tPasses; p != nullptr; p = p->outer)
        n += p->gate == this ? 1 : 0;
    return n;
}

void DeliveryGate::close() noexcept
{
    {
        MutexLocker g(_lock);
        _closed = true;
    }
    drain();
}

void DeliveryGate::drain() noexcept
{
    const int own = passesOfThisThread();
    MutexLocker g(_lock);
    while (_running > own)
        _idle.wait(_lock);
}

void DeliveryGate::open() noexcept
{
    MutexLocker g(_lock);
    _closed = false;
}

void DeferredRestart::deliver() noexcept
{
    // The host may replace its handler meanwhile: the old one keeps our reference until this call
    // has returned. Without a handler the flags stay: a host may run its loop between initialize and
    // setComponentHandler, and the handler it sets then is the one to hear them.
    VST3Client::HandlerCall call(*_owner);
    IComponentHandler* h = call.handler();
    if (h == nullptr)
        return;
    if (const int32 flags = _pending.exchange(0, std::memory_order_acq_rel))
        h->restartComponent(flags);
}

void DeferredRestart::fire(DeliveryGate::Pass& pass) noexcept
{
    // The instance is held for the call, in case the host lets go of it inside restartComponent, and
    // given back before the gate is left: a terminate that waits for this delivery then returns with
    // the host holding the last reference. Should this one be the last after all (the host dropped
    // the instance without terminate), the instance goes once the gate is left.
    VST3Client* owner = _owner;
    const bool held = owner->tryAddRef();
    if (held)
        deliver();
    const bool last = held && owner->dropReference();
    _gate.leave(pass);
    if (last)
        destroyAndFree(owner);
}

} // namespace nemra::vst3
