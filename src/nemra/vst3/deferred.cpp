#include "nemra/vst3/deferred.h"

#include "nemra/core/nogc.h"
#include "nemra/vst3/client.h"

namespace nemra::vst3 {

namespace {
// Deliveries running on this thread: the host's calls inside one deliver nothing.
thread_local int tDeliveries = 0;
} // namespace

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

void DeferredRestart::fire(HostCallTracker::Call& call) noexcept
{
    // The instance is held for the call, in case the host lets go of it inside restartComponent, and
    // given back before the delivery ends: a terminate that waits for this delivery then returns with
    // the host holding the last reference. Should this one be the last after all (the host dropped
    // the instance without terminate), the instance goes once the delivery has ended.
    VST3Client* owner = _owner;
    const bool held = owner->tryAddRef();
    ++tDeliveries;
    if (held)
        deliver();
    --tDeliveries;
    const bool last = held && owner->dropReference();
    _deliveries.leave(call);
    if (last)
        destroyAndFree(owner);
}

void DeferredRestart::deliverAtHostCall() noexcept
{
    // Plain loads first: the host's reads come often, and nearly always with nothing to deliver.
    if (_pending.load(std::memory_order_acquire) == 0 || tDeliveries > 0
        || _callThread.load(std::memory_order_acquire) != callingThread())
        return;
    HostCallTracker::Call call;
    if (!_deliveries.tryEnter(call))
        return;
    // Counted until the host has re-read (fire may end the instance: the count goes first).
    _callDeliveries.fetch_add(1, std::memory_order_acq_rel);
    VST3Client* owner = _owner;
    const bool held = owner->tryAddRef();
    fire(call);
    _callDeliveries.fetch_sub(1, std::memory_order_acq_rel);
    if (held && owner->dropReference())
        destroyAndFree(owner);
}

} // namespace nemra::vst3
