#include "nemra/vst3/deferred.h"

#include "nemra/vst3/client.h"

namespace nemra::vst3 {

void DeferredRestart::deliver() noexcept
{
    const int32 flags = _pending.exchange(0, std::memory_order_acq_rel);
    if (flags == 0)
        return;
    if (IComponentHandler* h = _owner->componentHandler())
        h->restartComponent(flags);
}

void DeferredRestart::fire() noexcept
{
    deliver();
    _owner->release();
}

} // namespace nemra::vst3
