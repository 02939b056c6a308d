/*
 * Implements the AAX effect-parameters object and the render path for one plug-in instance. Host
 * calls arrive with text identifiers, and forParameter sends the master bypass identifier to a
 * bypass branch and decimal index text to the framework Parameter, so AAX index 0 is the bypass
 * and AAX index i+1 is framework parameter i. Edits made in the editor go out through
 * AAXHostCommand to the automation delegate, and every value change bumps a counter the host
 * polls. The state travels as one chunk built by saveStateChunk. On the audio thread aaxRenderProc
 * finds each instance through the pointer ResetFieldData wrote into its private data, and
 * renderAudio resets the client when settings change, feeds MIDI and transport, then runs the
 * engine slice by slice through RenderStage.
 */
#include "nemra/aax/client.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "nemra/aax/aax_uids.h"
#include "nemra/client/chunk.h"
#include "nemra/client/preset.h"
#include "nemra/core/nogc.h"

namespace nemra::aax {

namespace {

// Decimal text of an index in a stack buffer, the identifier form the host is given and registered
// with; 16 bytes hold any int, e.g. "-2147483648" is 11 characters plus the terminator.
struct IndexText
{
    char text[16];

    explicit IndexText(int index) noexcept { std::snprintf(text, sizeof text, "%d", index); }
};

// A stem format holds the format number in its upper 16 bits and the channel count in the lower.
int stemChannelCount(AAX_EStemFormat stem) noexcept
{
    // For example, format 2 with two channels is 0x00020002, and masking keeps 2.
    return stem & 0xFFFF;
}

bool isBypassID(AAX_CParamID id) noexcept
{
    // A null identifier is never the bypass; the match is exact and case-sensitive.
    return id != nullptr && std::strcmp(id, kMasterBypassID) == 0;
}

// The host's text as a NUL-terminated copy.
void readString(const AAX_IString* s, Vec<char>& out) noexcept
{
    // Cleared first so that a reused vector holds only this text.
    out.clear();
    if (s != nullptr)
    {
        // Copies at most the reported length and stops early at an embedded NUL; a null string or
        // null text yields only the terminator, an empty string.
        const char* text = stringText(s);
        const uint32_t length = stringLength(s);
        if (text != nullptr)
            for (uint32_t i = 0; i < length && text[i] != '\0'; ++i)
                out.pushBack(text[i]);
    }
    // The terminator is always appended, so length() is the text length plus one, which
    // GetParameterValueFromString relies on when it tests for "on".
    out.pushBack('\0');
}

} // namespace

// For example, with count 10: "7" gives 7, "10" and "-1" fail the range test, "7x" fails on the
// trailing text and "" fails because end stays at id.
bool parseParameterID(const char* id, int count, int& index) noexcept
{
    if (id == nullptr)
        return false;
    // strtol only sets errno on overflow, so it is cleared here or a stale ERANGE would reject a
    // valid identifier.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(id, &end, 10);
    if (errno == ERANGE || end == id || *end != '\0')
        return false;
    // Compared before any narrowing, so that no large number wraps into range.
    if (v < 0 || v >= static_cast<long>(count))
        return false;
    index = static_cast<int>(v);
    return true;
}

// Host command and listener

void AAXHostCommand::beginParamEdit(int paramIndex) noexcept
{
    // With no delegate yet (before EffectInit) the request is dropped; the identifier is the index
    // text registered in EffectInit.
    if (AAX_VAutomationDelegate* d = _owner->delegate())
        d->PostTouchRequest(IndexText(paramIndex).text);
}

// The delegate takes a double, so the editor's float is widened unchanged.
void AAXHostCommand::paramAutomate(int paramIndex, float normalizedValue) noexcept
{
    if (AAX_VAutomationDelegate* d = _owner->delegate())
        d->PostSetValueRequest(IndexText(paramIndex).text, static_cast<double>(normalizedValue));
}

void AAXHostCommand::endParamEdit(int paramIndex) noexcept
{
    if (AAX_VAutomationDelegate* d = _owner->delegate())
        d->PostReleaseRequest(IndexText(paramIndex).text);
}

// The editor's size requests are always refused.
bool AAXHostCommand::requestResize(int, int) noexcept
{
    return false;
}

// Reported unconditionally for every AAX host.
DAW AAXHostCommand::getDAW() noexcept
{
    return DAW::ProTools;
}

// Counts changes from the host and the editor alike, so the change poll moves for both.
void AAXParameterListener::onParameterChanged(Parameter*) noexcept
{
    _owner->countChange();
}

// Life

AAXClient::AAXClient(Client* client) noexcept
    : _client(client), _outputBuffers(client->widestOutputCount(), kRenderBlock)
{
    // Allocated with mallocNew and released with destroyAndFree in the destructor; the client is
    // handed the host command before any listener is attached.
    _hostCommand = mallocNew<AAXHostCommand>(this);
    _client->setHostCommands(_hostCommand);
    _parameterListener = mallocNew<AAXParameterListener>(this);
    // One listener object is shared by every parameter of the client.
    for (Parameter* p : _client->parameters())
        p->addListener(_parameterListener);

    // Sized once for the widest layout, so that the render never allocates.
    _inputPointers.resize(static_cast<size_t>(_client->widestInputCount()));
    _outputPointers.resize(static_cast<size_t>(_client->widestOutputCount()));
    // Nulled here; RenderStage::beginSlice fills them for each slice.
    for (float*& p : _inputPointers)
        p = nullptr;
    for (float*& p : _outputPointers)
        p = nullptr;
}

// Listeners come off every parameter before the listener is freed, so no parameter is left
// pointing at it; the client is freed before the host command it was given.
AAXClient::~AAXClient() noexcept
{
    for (Parameter* p : _client->parameters())
        p->removeListener(_parameterListener);
    destroyAndFree(_parameterListener);
    destroyAndFree(_client);
    destroyAndFree(_hostCommand);
}

// A null out pointer fails with no interface; IAAXClient and the three effect-parameter versions
// answer with this object, and anything else goes to the base class.
ACFRESULT AAXClient::InternalQueryInterface(const acfIID& iid, void** out) noexcept
{
    if (out == nullptr)
        return ACF_E_NOINTERFACE;
    if (iid == myIID_IAAXClient || iid == IID_IAAXEffectParametersV1 || iid == IID_IAAXEffectParametersV2 ||
        iid == IID_IAAXEffectParametersV3)
        return answer(interfacePointer(), out);
    return AAX_CEffectParameters::InternalQueryInterface(iid, out);
}

AAX_Result AAXClient::EffectInit() noexcept
{
    // Forces the next render to reset the client even when rate and layout are unchanged, and
    // starts the instance unbypassed.
    _resetRequested.exchange(1, std::memory_order_acq_rel);
    _bypassed.exchange(0, std::memory_order_acq_rel);
    AAX_VAutomationDelegate* d = automationDelegate();
    // The delegate is required here; without it the process stops.
    if (d == nullptr)
        fatalStop("AAX: EffectInit without the automation delegate");
    // Registers "0" to "n-1"; the master bypass identifier is not registered in this loop.
    for (int i = 0; i < _client->paramCount(); ++i)
        d->RegisterParameter(IndexText(i).text);
    // If the rate cannot be read, init still succeeds and no latency is set here.
    AAX_CSampleRate rate = std::numeric_limits<float>::quiet_NaN();
    if (controller()->GetSampleRate(&rate) != AAX_SUCCESS)
        return AAX_SUCCESS;
    controller()->SetSignalLatency(_client->latencySamples(static_cast<double>(rate)));
    return AAX_SUCCESS;
}

// Unregisters the same identifiers EffectInit registered, with the same stop on a missing
// delegate.
AAX_Result AAXClient::EffectUninit() noexcept
{
    AAX_VAutomationDelegate* d = automationDelegate();
    if (d == nullptr)
        fatalStop("AAX: EffectUninit without the automation delegate");
    for (int i = 0; i < _client->paramCount(); ++i)
        d->UnregisterParameter(IndexText(i).text);
    return AAX_SUCCESS;
}

// Parameters

Parameter* AAXClient::parameterFor(AAX_CParamID id) const noexcept
{
    // Placeholder only; parseParameterID overwrites it on success.
    int index = 0;
    if (isBypassID(id) || !parseParameterID(id, _client->paramCount(), index))
        return nullptr;
    return _client->param(index);
}

// The bypass test must come first: parameterFor returns null for the bypass identifier, so the
// bypass would otherwise be reported as invalid.
template <class OnBypass, class OnParameter>
AAX_Result AAXClient::forParameter(AAX_CParamID id, OnBypass onBypass, OnParameter onParameter) const noexcept
{
    if (isBypassID(id))
        return onBypass();
    Parameter* p = parameterFor(id);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return onParameter(*p);
}

// Effect parameters plus one for the master bypass, e.g. 12 framework parameters give 13.
AAX_Result AAXClient::GetNumberOfParameters(int32_t* count) noexcept
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = _client->paramCount() + 1;
    return AAX_SUCCESS;
}

AAX_Result AAXClient::GetMasterBypassParameter(AAX_IString* id) noexcept
{
    setString(id, kMasterBypassID);
    return AAX_SUCCESS;
}

// Every identifier, known or not, is reported automatable.
AAX_Result AAXClient::GetParameterIsAutomatable(AAX_CParamID, AAX_CBoolean* automatable) noexcept
{
    if (automatable == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *automatable = 1;
    return AAX_SUCCESS;
}

// Bypass has 2 steps, a continuous parameter kContinuousSteps, an integer with range -12 to 12
// gives 25, a boolean 2; any other discrete kind stops the process.
AAX_Result AAXClient::GetParameterNumberOfSteps(AAX_CParamID id, int32_t* steps) noexcept
{
    if (steps == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return forParameter(
        id, [&] { *steps = 2; return AAX_SUCCESS; },
        [&](Parameter& p) {
            if (!p.isDiscrete())
                *steps = kContinuousSteps;
            else if (auto* ip = dynamic_cast<IntegerParameter*>(&p))
                *steps = ip->maxValue() - ip->minValue() + 1;
            else if (dynamic_cast<BoolParameter*>(&p) != nullptr)
                *steps = 2;
            else
                fatalStop("AAX: a discrete parameter that is neither integer nor boolean");
            return AAX_SUCCESS;
        });
}

// No length limit, expressed as the largest int32.
AAX_Result AAXClient::GetParameterName(AAX_CParamID id, AAX_IString* name) noexcept
{
    return GetParameterNameOfLength(id, name, std::numeric_limits<int32_t>::max());
}

AAX_Result AAXClient::GetParameterNameOfLength(AAX_CParamID id, AAX_IString* name, int32_t length) noexcept
{
    TextRef text;
    const AAX_Result found = forParameter(
        id, [&] { text = TextRef(kMasterBypassName); return AAX_SUCCESS; },
        [&](Parameter& p) { text = p.name(); return AAX_SUCCESS; });
    if (found != AAX_SUCCESS)
        return found;
    // Clamps to 0 through the name length, e.g. length 4 with "Threshold" (9 characters) gives n =
    // 4, "Thre".
    const size_t n = length <= 0 ? 0 : (static_cast<size_t>(length) < text.length ? static_cast<size_t>(length) : text.length);
    Vec<char> copy;
    // One byte more for the terminator copyText writes.
    copy.resize(n + 1);
    copyText(copy.ptr(), n + 1, text);
    setString(name, copy.ptr());
    return AAX_SUCCESS;
}

// The bypass defaults to 0, off.
AAX_Result AAXClient::GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) noexcept
{
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return forParameter(
        id, [&] { *value = 0.0; return AAX_SUCCESS; },
        [&](Parameter& p) { *value = p.getNormalizedDefault(); return AAX_SUCCESS; });
}

// Defaults cannot be changed by the host.
AAX_Result AAXClient::SetParameterDefaultNormalizedValue(AAX_CParamID, double) noexcept
{
    return AAX_ERROR_UNIMPLEMENTED;
}

// Type 0 for the bypass and discrete parameters, 1 for continuous ones.
AAX_Result AAXClient::GetParameterType(AAX_CParamID id, int32_t* type) noexcept
{
    if (type == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return forParameter(
        id, [&] { *type = 0; return AAX_SUCCESS; },
        [&](Parameter& p) { *type = p.isDiscrete() ? 0 : 1; return AAX_SUCCESS; });
}

// Every identifier, known or not, gets orientation 0.
AAX_Result AAXClient::GetParameterOrientation(AAX_CParamID, int32_t* orientation) noexcept
{
    if (orientation == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *orientation = 0;
    return AAX_SUCCESS;
}

// No parameter object is exposed; every identifier is answered as invalid.
AAX_Result AAXClient::GetParameter(AAX_CParamID, void**) noexcept
{
    return AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAXClient::GetParameterIndex(AAX_CParamID id, int32_t* index) noexcept
{
    if (index == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // Shifted by one because the bypass takes AAX index 0, e.g. framework parameter 0 reports 1.
    return forParameter(
        id, [&] { *index = 0; return AAX_SUCCESS; },
        [&](Parameter& p) { *index = p.index() + 1; return AAX_SUCCESS; });
}

// The inverse of GetParameterIndex: 0 gives the bypass identifier, 3 gives "2"; negative indices
// and those above paramCount are invalid.
AAX_Result AAXClient::GetParameterIDFromIndex(int32_t index, AAX_IString* id) noexcept
{
    if (index == 0)
        setString(id, kMasterBypassID);
    else if (index >= 1 && index <= _client->paramCount())
        setString(id, IndexText(index - 1).text);
    else
        return AAX_ERROR_INVALID_PARAMETER_INDEX;
    return AAX_SUCCESS;
}

// The output is zeroed even though the call is unimplemented, so the caller reads a defined value.
AAX_Result AAXClient::GetParameterValueInfo(AAX_CParamID, int32_t, int32_t* value) noexcept
{
    if (value != nullptr)
        *value = 0;
    return AAX_ERROR_UNIMPLEMENTED;
}

// For the bypass, exactly "on" gives 1.0 and any other text (including "On") gives 0.0 with
// success.
AAX_Result AAXClient::GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString* text) noexcept
{
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    Vec<char> copy;
    return forParameter(
        id,
        [&] {
            readString(text, copy);
            *value = (copy.length() == 3 && std::strcmp(copy.ptr(), "on") == 0) ? 1.0 : 0.0;
            return AAX_SUCCESS;
        },
        [&](Parameter& p) {
            readString(text, copy);
            double result = 0.0;
            // On a failed parse the output is left untouched and a conversion error is returned.
            if (!p.normalizedValueFromString(copy.ptr(), result))
                return AAX_ERROR_INVALID_STRING_CONVERSION;
            *value = result;
            return AAX_SUCCESS;
        });
}

// The bypass reads "on" from 0.5 up; the length limit is not used, and the parameter's text is cut
// to the 32-byte buffer.
AAX_Result AAXClient::GetParameterStringFromValue(AAX_CParamID id, double value, AAX_IString* text, int32_t) noexcept
{
    return forParameter(
        id, [&] { setString(text, value >= 0.5 ? "on" : "off"); return AAX_SUCCESS; },
        [&](Parameter& p) {
            char buffer[32] = {};
            p.stringFromNormalizedValue(value, buffer, sizeof buffer);
            buffer[sizeof buffer - 1] = '\0';
            setString(text, buffer);
            return AAX_SUCCESS;
        });
}

// The bypass text reflects the current state, not a given value.
AAX_Result AAXClient::GetParameterValueString(AAX_CParamID id, AAX_IString* text, int32_t maxLength) noexcept
{
    return forParameter(
        id, [&] { setString(text, bypassed() ? "on" : "off"); return AAX_SUCCESS; },
        [&](Parameter& p) {
            char buffer[32] = {};
            // The host limit clamped to the buffer, e.g. maxLength 8 passes 8 and 100 passes 32; 0
            // or less leaves the text empty.
            const size_t size = maxLength <= 0 ? 0 : (maxLength < 32 ? static_cast<size_t>(maxLength) : 32);
            if (size > 0)
                p.toDisplayN(buffer, size);
            // The last byte is forced to zero whatever toDisplayN wrote.
            buffer[sizeof buffer - 1] = '\0';
            setString(text, buffer);
            return AAX_SUCCESS;
        });
}

// The bypass reads 1.0 when on and 0.0 when off.
AAX_Result AAXClient::GetParameterNormalizedValue(AAX_CParamID id, double* value) noexcept
{
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return forParameter(
        id, [&] { *value = bypassed() ? 1.0 : 0.0; return AAX_SUCCESS; },
        [&](Parameter& p) { *value = p.getNormalized(); return AAX_SUCCESS; });
}

// The bypass turns on at 0.5 and above; effect parameters take the value through setFromHost.
AAX_Result AAXClient::SetParameterNormalizedValue(AAX_CParamID id, double value) noexcept
{
    return forParameter(
        id,
        [&] {
            if (std::isfinite(value)) // a value that is not finite changes nothing, as for every parameter
                setBypass(value >= 0.5);
            return AAX_SUCCESS;
        },
        [&](Parameter& p) { p.setFromHost(value); return AAX_SUCCESS; });
}

// For the bypass, on plus -0.6 gives 0.4, off; off plus 0.5 gives on. For a parameter, 0.9 plus
// 0.3 clamps to 1.0.
AAX_Result AAXClient::SetParameterNormalizedRelative(AAX_CParamID id, double delta) noexcept
{
    // A step that is not finite changes nothing (clamping would turn NaN into 0).
    const bool finite = std::isfinite(delta);
    return forParameter(
        id,
        [&] {
            if (finite)
                setBypass((bypassed() ? 1.0 : 0.0) + delta >= 0.5);
            return AAX_SUCCESS;
        },
        [&](Parameter& p) {
            if (finite)
                p.setFromHost(std::fmin(1.0, std::fmax(0.0, p.getNormalized() + delta)));
            return AAX_SUCCESS;
        });
}

// Touch and release from the host are acknowledged without any action.
AAX_Result AAXClient::TouchParameter(AAX_CParamID) noexcept { return AAX_SUCCESS; }
AAX_Result AAXClient::ReleaseParameter(AAX_CParamID) noexcept { return AAX_SUCCESS; }
AAX_Result AAXClient::UpdateParameterTouch(AAX_CParamID, AAX_CBoolean) noexcept { return AAX_SUCCESS; }

// The cause is ignored; an update is applied as a plain set.
AAX_Result AAXClient::UpdateParameterNormalizedValue(AAX_CParamID id, double value, int32_t) noexcept
{
    return SetParameterNormalizedValue(id, value);
}

AAX_Result AAXClient::UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) noexcept
{
    return SetParameterNormalizedRelative(id, delta);
}

// Any field reset requests a client reset; for the private-data field with room for a pointer,
// this object's address is written there, which aaxRenderProc reads back.
AAX_Result AAXClient::ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) noexcept
{
    _resetRequested.exchange(1, std::memory_order_acq_rel);
    if (field == kFieldPrivateData && data != nullptr && size >= sizeof(void*))
    {
        AAXClient* self = this;
        std::memcpy(data, &self, sizeof self);
    }
    return AAX_SUCCESS;
}

// State

AAX_Result AAXClient::GetNumberOfChunks(int32_t* count) noexcept
{
    // The whole state is one chunk.
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

// Only index 0 exists; others get id 0 and an error.
AAX_Result AAXClient::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) noexcept
{
    if (id == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (index != 0)
    {
        *id = 0;
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    }
    *id = kChunkID;
    return AAX_SUCCESS;
}

// The size comes from serialising the state now, so it matches a later GetChunk only if the state
// has not changed in between.
AAX_Result AAXClient::GetChunkSize(AAX_CTypeID id, uint32_t* size) noexcept
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (id != kChunkID)
    {
        *size = 0;
        return AAX_ERROR_INVALID_CHUNK_ID;
    }
    *size = static_cast<uint32_t>(saveStateChunk(*_client).size());
    return AAX_SUCCESS;
}

// The caller's header must have room for kChunkDataOffset plus the size GetChunkSize reported;
// fSize is set to the byte count and the bytes follow at that offset.
AAX_Result AAXClient::GetChunk(AAX_CTypeID id, AAX_SPlugInChunkHeader* chunk) noexcept
{
    if (id != kChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const StateChunk state = saveStateChunk(*_client);
    chunk->fSize = static_cast<int32_t>(state.size());
    std::memcpy(reinterpret_cast<uint8_t*>(chunk) + kChunkDataOffset, state.data(), state.size());
    return AAX_SUCCESS;
}

// A wrong id, null header, negative size or a load the client rejects all return the invalid chunk
// id error.
AAX_Result AAXClient::SetChunk(AAX_CTypeID id, const AAX_SPlugInChunkHeader* chunk) noexcept
{
    if (id != kChunkID || chunk == nullptr || chunk->fSize < 0)
        return AAX_ERROR_INVALID_CHUNK_ID;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(chunk) + kChunkDataOffset;
    if (!loadStateChunkFromHost(*_client, bytes, static_cast<size_t>(chunk->fSize)))
        return AAX_ERROR_INVALID_CHUNK_ID;
    return AAX_SUCCESS;
}

// Equality defaults to false; a null chunk is answered as unequal with success.
AAX_Result AAXClient::CompareActiveChunk(const AAX_SPlugInChunkHeader* chunk, AAX_CBoolean* equal) noexcept
{
    if (equal == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *equal = 0;
    if (chunk == nullptr)
        return AAX_SUCCESS;
    const StateChunk state = saveStateChunk(*_client);
    // Sizes must match and the bytes be identical; an empty state equals a zero-size chunk without
    // comparing bytes.
    if (chunk->fSize >= 0 && static_cast<size_t>(chunk->fSize) == state.size() &&
        (state.size() == 0 || std::memcmp(reinterpret_cast<const uint8_t*>(chunk) + kChunkDataOffset, state.data(), state.size()) == 0))
        *equal = 1;
    return AAX_SUCCESS;
}

AAX_Result AAXClient::GetNumberOfChanges(int32_t* changes) noexcept
{
    if (changes == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *changes = static_cast<int32_t>(_changeCount.load(std::memory_order_acquire) & 0x7FFFFFFFu);
    return AAX_SUCCESS;
}

// Render

void AAXClient::renderAudio(const AAXRenderContext* context) noexcept
{
    // Called once per host block for this instance on the audio thread.
    AAX_VController* control = controller();
    if (control == nullptr || context == nullptr)
        return; // not initialised: hosts do not render then
    AAX_EStemFormat inputStem = 0;
    AAX_EStemFormat outputStem = 0;
    AAX_CSampleRate rate = std::numeric_limits<float>::quiet_NaN();
    // If any query fails the block is skipped and the host buffers are left as they are.
    if (control->GetInputStemFormat(&inputStem) != AAX_SUCCESS || control->GetOutputStemFormat(&outputStem) != AAX_SUCCESS ||
        control->GetSampleRate(&rate) != AAX_SUCCESS)
        return;

    // A missing length counts as 0 frames: settings and MIDI are still handled but the engine does
    // not run.
    const int frames = context->bufferLength != nullptr ? *context->bufferLength : 0;
    const int hostInputs = stemChannelCount(inputStem);
    const int hostOutputs = stemChannelCount(outputStem);
    if ((hostInputs > 0 && context->audioIn == nullptr) || (hostOutputs > 0 && context->audioOut == nullptr))
        return;
    // The effect works with at most its widest layout; further host channels are left out (inputs)
    // or silent (outputs).
    const int inputs = hostInputs < _client->widestInputCount() ? hostInputs : _client->widestInputCount();
    const int outputs = hostOutputs < _client->widestOutputCount() ? hostOutputs : _client->widestOutputCount();

    // The compare-exchange consumes a pending request exactly once; a request set after this point
    // stays for the next block.
    uint8_t expected = 1;
    const bool requested = _resetRequested.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    // Written as a negated equality so that a NaN rate counts as changed.
    const bool rateChanged = !(rate == _applied.applied().sampleRate);
    // Reset happens only when update reports a change, the request being passed in as well.
    if (_applied.update({rate, kRenderBlock, inputs, outputs}, requested))
    {
        _client->resetFromHost(static_cast<double>(rate), kRenderBlock, inputs, outputs);
        // The bypass line is resized for the current inputs and delayed by the client's latency at
        // this rate.
        _bypassLine.reset(inputs, _client->latencySamples(static_cast<double>(rate)), kRenderBlock);
        if (rateChanged)
            control->SetSignalLatency(_client->latencySamples(static_cast<double>(rate)));
    }

    if (_client->description().takesMidi && context->midiIn != nullptr)
    {
        // The node's second slot (after its destructor) gives its stream.
        if (const AAX_CMidiStream* stream = callSlot<const AAX_CMidiStream*>(context->midiIn, 1))
        {
            // Each packet's timestamp becomes its frame offset in the block; the loop stops if the
            // buffer is null.
            for (uint32_t i = 0; i < stream->mBufferSize && stream->mBuffer != nullptr; ++i)
            {
                const AAX_CMidiPacket& packet = stream->mBuffer[i];
                MidiMessage m;
                m.frameOffset = static_cast<int32_t>(packet.mTimestamp);
                m.statusByte = packet.mData[0];
                m.firstData = packet.mData[1];
                m.secondData = packet.mData[2];
                _client->enqueueMIDIFromHost(m);
            }
        }
    }

    // The engine runs bypassed or not (its output then discarded), so it needs the transport either way.
    TimeInfo info;
    // Without a transport the defaults of TimeInfo are used.
    if (AAX_VTransport* t = transport())
    {
        t->GetCurrentTempo(&info.bpm);
        t->IsTransportPlaying(&info.playing);
        t->GetCurrentNativeSampleLocation(&info.positionInSamples);
    }
    // One bypass state for the whole host block.
    RenderStage stage(*this, *context, inputs, outputs, hostOutputs, bypassed());
    // With no frames the engine is not called, though the stage was built.
    if (frames > 0)
        _client->processAudioFromHost(_inputPointers.ptr(), _outputPointers.ptr(), frames, info, stage);
}

// Inputs point straight into the host buffers at the slice offset; outputs go to the owned buffers
// because the host memory may be shared by input and output; unused slots are null.
void AAXClient::RenderStage::beginSlice(float** in, float** out, int offset, int frames) noexcept
{
    for (int i = 0; i < _owner._client->widestInputCount(); ++i)
        in[i] = i < _inputs ? _context.audioIn[i] + offset : nullptr;
    for (int k = 0; k < _owner._client->widestOutputCount(); ++k)
        out[k] = k < _outputs ? _owner._outputBuffers.channel(k) : nullptr;
    // The bypass line takes every slice and the engine always runs, so that switching either way keeps
    // the audio in time with the reported latency and the engine's output goes on without a seam.
    _owner._bypassLine.write(in, _inputs, frames);
}

// When bypassed, the pointers are restored to the owned buffers and the bypass line writes the
// delayed input over them.
void AAXClient::RenderStage::endSlice(float** out, int offset, int frames) noexcept
{
    if (_bypassed)
    {
        for (int k = 0; k < _outputs; ++k)
            out[k] = _owner._outputBuffers.channel(k); // as the slice began, whatever processAudio did
        _owner._bypassLine.read(out, _outputs, frames);
    }
    // The slice is copied to the host at its offset, then host channels beyond the effect's
    // outputs are zeroed.
    for (int k = 0; k < _outputs; ++k)
        std::memcpy(_context.audioOut[k] + offset, _owner._outputBuffers.channel(k), sizeof(float) * size_t(frames));
    for (int k = _outputs; k < _hostOutputs; ++k)
        std::memset(_context.audioOut[k] + offset, 0, sizeof(float) * size_t(frames));
}

// Walks the context pointers from first up to end, skipping null entries and contexts without
// private data; the guard spans the whole call.
void aaxRenderProc(AAXRenderContext* const* first, const void* end)
{
    AudioEntryScope guard;
    for (AAXRenderContext* const* it = first; it != nullptr && it < static_cast<AAXRenderContext* const*>(end); ++it)
    {
        const AAXRenderContext* context = *it;
        if (context == nullptr || context->privateData == nullptr)
            continue;
        auto* instance = static_cast<AAXClient*>(*context->privateData);
        if (instance != nullptr)
            instance->renderAudio(context);
    }
}

} // namespace nemra::aax
