#pragma once
// PresetSwitch: the one way the preset bank changes while the plug-in runs. A change (the live values
// stored into the current preset, a preset's values loaded, the preset made current; or a state
// chunk loaded) is one step that no other thread's change can split: two steps interleaved would
// store half of one preset's values into another for good.
//
// Control threads take the bank and may wait for a step in progress on another thread; the audio
// thread's step is bounded (one preset's values). The audio thread never waits: a change from its
// parameter queue that finds the bank taken waits for the next process call instead.
//
// It also knows the picks a host makes on its controller (VST 3): the host sends the same change (its
// echo) to one of the processor's next calls, and may meanwhile write its copy of the values from
// before the pick back to the controller. Those stale values must not be stored into any preset.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nemra/core/sync.h"

namespace nemra {

class PresetBank;

class PresetSwitch
{
public:
    explicit PresetSwitch(PresetBank& bank) noexcept;
    ~PresetSwitch() noexcept;
    PresetSwitch(const PresetSwitch&) = delete;
    PresetSwitch& operator=(const PresetSwitch&) = delete;

    // Control threads. An index out of range changes nothing.

    // The bank's preset change (a VST 2 program, an Audio Unit preset): the live values into the
    // current preset, then preset i.
    void change(int i) noexcept;
    // A pick on the VST 3 controller: as change, except that while an earlier pick still waits for
    // its echo (and process calls come) the live values are not stored, as they may be the host's
    // stale copy; the processor then waits for this pick's echo.
    void pick(int i) noexcept;
    // A state chunk from the host (loadStateChunkFromHost): false when refused, and then nothing
    // has changed.
    bool loadState(const uint8_t* bytes, size_t length) noexcept;
    // Processing has stopped: until the next process call, a pick stores the live values whether or
    // not an earlier pick waits for its echo (no call comes to end the wait).
    void processingStopped() noexcept;

    // Audio thread; never waits.

    // At the start of each process call, before its queues: counts the call against the latest pick
    // (its echo is taken in the first kEchoCalls calls that begin after it, frameless ones included;
    // the call running at the pick does not count), and applies a change that an earlier call left
    // waiting. True when the values moved.
    bool beginCall() noexcept;
    // A preset change from the call's parameter queue: applied now when the bank is free, else in the
    // next call (in place of any other still waiting). True when the values moved now.
    //
    // While the latest pick waits for its echo, no queued change stores the live values: the echo
    // loads the picked preset as stored, which ends the wait; the echo of an earlier pick loads the
    // latest pick's preset (the host has moved on to it: an edit made on it then stays in it); any
    // other change loads its preset. From the end of the wait on, a queued change stores the live
    // values first, as every preset change does. An echo that comes later than that is taken as a
    // change of its own.
    bool fromQueue(int i) noexcept;

    static constexpr int kEchoCalls = 2;

    // For tests: the count of picks so far, to reach where it turns over.
    void setPickCountForTest(uint64_t picks) noexcept { _picks.store(picks, std::memory_order_release); }

private:
    // Under the lock.
    void applyFromQueue(int i) noexcept;
    // Forgets the picks once the latest one's calls have passed without its echo.
    void settle() noexcept;
    // Audio thread: the waiting change and the end of the wait, when the bank is free.
    bool tryApplyWaiting() noexcept;

    PresetBank& _bank;
    UncheckedMutex _lock; // held for one step; tried, never waited for, by the audio thread

    // Under the lock: the preset of the latest pick while it waits for its echo (-1: none), and the
    // presets of earlier picks whose echoes may still come (bit i for preset i; presets from 64 on
    // are not remembered, and their echoes load them).
    int32_t _awaited = -1;
    uint64_t _earlier = 0;
    // Picks so far (64 bits: the audio thread only asks whether it moved), raised under the lock.
    std::atomic<uint64_t> _picks{0};
    // Set by each process call, cleared when processing stops: only while calls come does a pick
    // leave the live values unstored for an earlier pick's echo.
    std::atomic<bool> _callsCome{false};

    // Audio thread.
    uint64_t _picksSeen = 0;
    int _callsSincePick = 0;
    bool _waitOver = false; // the latest pick's calls have passed; the lock forgets its picks
    int32_t _waiting = -1;  // a queued change that found the bank taken
};

} // namespace nemra
