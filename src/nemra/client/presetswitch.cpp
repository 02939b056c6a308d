/*
 * Puts every preset change on one lock and tells a host's echo of a pick from a fresh change.
 * change and loadState wait for the lock; fromQueue and beginCall only try it, and a queued change
 * that misses it waits in _waiting for a later beginCall. pick records its preset as _awaited and
 * bumps _picks; after kEchoCalls calls, settle drops the awaited picks, which applyFromQueue uses
 * to choose loadPreset or applyPreset.
 */
#include "nemra/client/presetswitch.h"

#include "nemra/client/chunk.h"
#include "nemra/client/preset.h"

namespace nemra {

namespace {

constexpr uint64_t bitOf(int32_t preset) noexcept
{
    // Only presets 0 to 63 have a bit; the others give 0 and are never marked in _earlier.
    return preset >= 0 && preset < 64 ? uint64_t(1) << preset : 0;
}

// The lock for one step of the audio thread, when it is free.
class TryLocker
{
public:
    explicit TryLocker(UncheckedMutex& m) noexcept : _m(m), _held(m.tryLock()) {}
    ~TryLocker() noexcept
    {
        if (_held)
            _m.unlock();
    }
    TryLocker(const TryLocker&) = delete;
    TryLocker& operator=(const TryLocker&) = delete;
    bool held() const noexcept { return _held; }

private:
    UncheckedMutex& _m;
    bool _held;
};

} // namespace

PresetSwitch::PresetSwitch(PresetBank& bank) noexcept : _bank(bank)
{
    _lock.create();
}

PresetSwitch::~PresetSwitch() noexcept
{
    _lock.destroy();
}

void PresetSwitch::change(int i) noexcept
{
    if (!_bank.hasPreset(i))
        return;
    MutexLocker hold(_lock);
    _bank.applyPreset(i);
}

void PresetSwitch::pick(int i) noexcept
{
    if (!_bank.hasPreset(i))
        return;
    MutexLocker hold(_lock);
    // Without process calls no echo comes to end a wait, and the live values are the user's.
    if (_awaited < 0 || !_callsCome.load(std::memory_order_acquire))
        _bank.storeValuesInCurrentPreset();
    _bank.loadPreset(i);
    // A pick that replaces one still awaited keeps that one in _earlier, so its echo is recognised
    // and undone.
    if (_awaited >= 0 && _awaited != i)
        _earlier |= bitOf(_awaited);
    _earlier &= ~bitOf(i);
    _awaited = i;
    // Release pairs with the acquire in beginCall.
    _picks.fetch_add(1, std::memory_order_release);
}

bool PresetSwitch::loadState(const uint8_t* bytes, size_t length) noexcept
{
    MutexLocker hold(_lock);
    return loadStateChunkIntoBank(_bank, bytes, length);
}

void PresetSwitch::processingStopped() noexcept
{
    _callsCome.store(false, std::memory_order_release);
}

void PresetSwitch::settle() noexcept
{
    // A pick made since this call began has its calls still to come.
    if (_waitOver && _picks.load(std::memory_order_relaxed) == _picksSeen)
    {
        _awaited = -1;
        _earlier = 0;
    }
    _waitOver = false;
}

bool PresetSwitch::beginCall() noexcept
{
    if (!_callsCome.load(std::memory_order_relaxed))
        _callsCome.store(true, std::memory_order_release);
    const uint64_t picks = _picks.load(std::memory_order_acquire);
    if (picks != _picksSeen)
    {
        _picksSeen = picks;
        _callsSincePick = 0;
        _waitOver = false;
    }
    // The counter stops at kEchoCalls + 1, so _waitOver is set once per pick; it stays set until
    // settle clears it under the lock, so a busy lock is retried on the next call.
    if (_callsSincePick <= kEchoCalls && ++_callsSincePick > kEchoCalls)
        _waitOver = true;
    if (_waiting < 0 && !_waitOver)
        return false;
    return tryApplyWaiting();
}

bool PresetSwitch::tryApplyWaiting() noexcept
{
    TryLocker hold(_lock);
    if (!hold.held())
        return false;
    settle();
    if (_waiting < 0)
        return false;
    applyFromQueue(_waiting);
    _waiting = -1;
    return true;
}

bool PresetSwitch::fromQueue(int i) noexcept
{
    if (!_bank.hasPreset(i))
        return false;
    TryLocker hold(_lock);
    if (!hold.held())
    {
        _waiting = i;
        return false;
    }
    settle();
    _waiting = -1; // this change is newer
    applyFromQueue(i);
    return true;
}

void PresetSwitch::applyFromQueue(int i) noexcept
{
    // The echo of the latest pick: loaded again without storing, which ends the wait.
    if (i == _awaited)
    {
        _bank.loadPreset(i);
        _awaited = -1;
    }
    else if ((_earlier & bitOf(i)) != 0)
    {
        // The echo of a superseded pick: the latest pick is reloaded so it stays in force.
        _earlier &= ~bitOf(i);
        if (_awaited >= 0)
            _bank.loadPreset(_awaited);
    }
    else if (_awaited >= 0)
        _bank.loadPreset(i);
    else
        _bank.applyPreset(i);
}

} // namespace nemra
