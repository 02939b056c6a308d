/*
 * Serves IBStream calls from a byte vector through one position that read, write, seek and tell
 * share. Public fields, set by the test between calls, make tell or seek fail, push seek's end
 * past the data, or cap what writes keep; reference counting always answers 1.
 */
#pragma once
// An IBStream in memory for the VST3 client's tests, with switches that make it misbehave the way
// some hosts' streams do.

#include <algorithm>
#include <cstring>
#include <vector>

#include "nemra/vst3/abi.h"

namespace nemra::vst3::testing {

class MemStream final : public IBStream
{
public:
    MemStream() = default;
    explicit MemStream(std::vector<uint8_t> b) : bytes(std::move(b)) {}

    std::vector<uint8_t> bytes;
    int64 pos = 0;
    int64 claimedExtra = 0; // the end seen by seek is this much past the real end
    int64 writeLimit = -1;  // total bytes accepted; more are silently dropped
    bool failTell = false;
    bool failSeek = false;

    tresult NEMRA_VST3_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 NEMRA_VST3_API addRef() override { return 1; }
    uint32 NEMRA_VST3_API release() override { return 1; }

    tresult NEMRA_VST3_API read(void* buffer, int32 n, int32* got) override
    {
        // Clamped at zero so a position past the end reads nothing.
        int64 avail = std::max<int64>(0, int64(bytes.size()) - pos);
        int32 k = int32(std::min<int64>(n, avail));
        if (k > 0)
            std::memcpy(buffer, bytes.data() + pos, size_t(k));
        pos += k;
        if (got != nullptr)
            *got = k;
        // Only a read that asked for bytes and got none is kResultFalse; a zero-length read is
        // kResultOk.
        return k == 0 && n > 0 ? kResultFalse : kResultOk;
    }
    tresult NEMRA_VST3_API write(void* buffer, int32 n, int32* written) override
    {
        int64 k = n;
        if (writeLimit >= 0)
            k = std::max<int64>(0, std::min<int64>(k, writeLimit - pos));
        if (size_t(pos + k) > bytes.size())
            bytes.resize(size_t(pos + k));
        if (k > 0)
            std::memcpy(bytes.data() + pos, buffer, size_t(k));
        pos += k;
        if (written != nullptr)
            *written = int32(k);
        return kResultOk;
    }
    tresult NEMRA_VST3_API seek(int64 p, int32 mode, int64* result) override
    {
        if (failSeek)
            return kResultFalse;
        // From the end it starts at size plus claimedExtra: 10 bytes, claimedExtra 4 and p 0 give
        // 14; the new position is not clamped.
        int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? pos : int64(bytes.size()) + claimedExtra;
        pos = base + p;
        if (result != nullptr)
            *result = pos;
        return kResultOk;
    }
    tresult NEMRA_VST3_API tell(int64* p) override
    {
        if (failTell)
            return kResultFalse;
        *p = pos;
        return kResultOk;
    }
};

} // namespace nemra::vst3::testing
