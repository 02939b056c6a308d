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
    const int own = passesOfThisThread();
    MutexLocker g(_lock);
    _closed = true;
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
    const int32 flags = _pending.exchange(0, std::memory_order_acq_rel);
    if (flags == 0)
        return;
    // The host may replace its handler meanwhile: the old one keeps our reference until this call
    // has returned.
    VST3Client::HandlerCall call(*_owner);
    if (IComponentHandler* h = call.handler())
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
