// The Audio Unit client's connection to an upstream unit, its fast-dispatch procedures, the parameter
// and bus texts it hands to hosts, and the check of a channel count against the legal layouts.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dynbind/carbon/audiounit.h"
#include "dynbind/carbon/corefoundation.h"
#include "dynbind/carbon/coreservices.h"
#include "nemra/au/client.h"
#include "nemra/au/dfxutil.h"
#include "nemra/au/helpers.h"
#include "nemra/client/params.h"

namespace nemra::au {

namespace {

// Reports the record size; with a data pointer, checks the host's room for it first.
bool roomFor(const void* data, uint32_t* size, uint32_t bytes, int32_t& status) noexcept
{
    // With no data pointer the host only asks for the size, which always fits; otherwise the
    // host's size must be at least bytes.
    const bool enough = data == nullptr || *size >= bytes;
    status = enough ? 0 : kAudioUnitErr_InvalidPropertyValue;
    if (enough)
        *size = bytes;
    // True only when there is room and a buffer to write into. A size query leaves status 0, so
    // callers can return status when this is false.
    return enough && data != nullptr;
}

// A new CFString of the first n bytes of a text.
dynbind::CFStringRef makeString(const char* text, size_t n) noexcept
{
    // copyText fills the fixed buffer from the n bytes, and the CFString is made from that buffer.
    // CFStringCreateWithCString gives null when it cannot convert.
    char buffer[256];
    copyText(buffer, sizeof buffer, text, n);
    return dynbind::CFStringCreateWithCString(nullptr, buffer, dynbind::kCFStringEncodingUTF8);
}

// Sums the host channel counts of every bus except skip, leaving out negative (unset) counts;
// known tells whether any bus counted. For example, counts 2, -1 and 1 with skip 2 give 2, with
// known true.
int32_t legalIOSum(const Buffer<AUClient::BusChannels>& buses, size_t skip, bool& known) noexcept
{
    int32_t sum = 0;
    known = false;
    for (size_t i = 0; i < buses.length; ++i)
        if (i != skip && buses[i].numHostChannels >= 0)
        {
            sum += buses[i].numHostChannels;
            known = true;
        }
    return sum;
}

} // namespace

// Checks whether channels on busIndex, added to the other buses' counts, matches one of the
// client's layouts; a side with no known count acts as a wildcard. For example, before
// initialisation an input bus asking for 2, with layouts {1 in, 1 out} and {2 in, 2 out}, matches
// the second on inputs alone.
int32_t AUClient::checkLegalIO(uint32_t scope, uint32_t busIndex, int32_t channels) const noexcept
{
    const Buffer<LegalIO>& layouts = _client->layouts();
    // With no layouts at all, every count is refused.
    if (layouts.length == 0)
        return kAudioUnitErr_InvalidScope;
    const bool input = scope == kAudioUnitScope_Input;
    bool knownOthers = false, knownOpposite = false;
    const int32_t same = channels + legalIOSum(input ? _inBuses : _outBuses, busIndex, knownOthers);
    // SIZE_MAX skips no bus, so all buses on the opposite side count.
    const int32_t opposite = legalIOSum(input ? _outBuses : _inBuses, SIZE_MAX, knownOpposite);
    // The opposite side binds only once the unit is initialised.
    const bool oppositeKnown = _initialized && knownOpposite;
    const int32_t inputs = input ? same : opposite, outputs = input ? opposite : same;
    const bool inputsKnown = input || oppositeKnown, outputsKnown = !input || oppositeKnown;
    if (!inputsKnown && !outputsKnown)
        return 0;
    for (const LegalIO& io : layouts)
    {
        // When only the outputs are known, a layout that matches on outputs alone is accepted.
        if (!inputsKnown && io.outputCount == outputs)
            return 0;
        if (inputsKnown && io.inputCount == inputs && (!outputsKnown || io.outputCount == outputs))
            return 0;
    }
    return kAudioUnitErr_InvalidScope;
}

int32_t AUClient::makeConnection(uint32_t scope, const void* data, uint32_t size) noexcept
{
    if (scope != kAudioUnitScope_Global && scope != kAudioUnitScope_Input)
        return kAudioUnitErr_InvalidScope;
    AudioUnitConnection c;
    // The record is copied out with memcpy because the host's pointer may be unaligned. Refusals
    // up to the element check leave the existing connection untouched.
    if (data == nullptr || size < sizeof c)
        return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(&c, data, sizeof c);
    if (c.destInputNumber >= _inputConnections.length)
        return kAudioUnitErr_InvalidElement;

    // From here the render side is reset whatever the outcome: the old connection is gone.
    _resetDue = true;
    // Cleared before the new source is checked, so a refused source leaves the input unconnected
    // rather than on its previous source.
    _inputConnections[c.destInputNumber] = {};
    int32_t status = 0;
    if (c.sourceUnit == _instance) // a unit pulling from itself would never return
        status = kAudioUnitErr_InvalidProperty;
    else if (c.sourceUnit != nullptr)
    {
        auto* source = static_cast<dynbind::AudioUnit>(c.sourceUnit);
        alignas(8) uint8_t format[sizeof(AudioStreamBasicDescription)] = {};
        uint32_t formatSize = sizeof format;
        // The source's output format is applied to this input through setProperty, so it passes
        // the same checks as a host's set. A failed get, a short reply or a refused format leaves
        // the input unconnected and returns InvalidProperty.
        if (dynbind::AudioUnitGetProperty(source, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                          c.sourceOutputNumber, format, &formatSize) != 0 ||
            formatSize < sizeof format ||
            setProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, c.destInputNumber, format,
                        sizeof format) != 0)
            status = kAudioUnitErr_InvalidProperty;
        else
        {
            InputConnection& ic = _inputConnections[c.destInputNumber];
            ic.upstreamUnit = c.sourceUnit;
            ic.upstreamOutputNumber = c.sourceOutputNumber;
            void* proc = nullptr;
            uint32_t procSize = sizeof proc;
            // The fast render procedure and the instance storage are stored only together;
            // pullUpstream uses them only when both are set and otherwise goes through
            // AudioUnitRender.
            if (dynbind::AudioUnitGetProperty(source, kAudioUnitProperty_FastDispatch, kAudioUnitScope_Global,
                                              kAudioUnitRenderSelect, &proc, &procSize) == 0 &&
                procSize == sizeof proc && proc != nullptr)
            {
                ic.fastRenderProc = proc;
                ic.instanceStorage = dynbind::GetComponentInstanceStorage(source);
            }
        }
    }
    // Runs on every outcome past the element check, including a disconnection with a null source.
    recomputeConnections();
    return status;
}

// A fast-dispatch getter whose storage is the AUClient; scope and element are ignored. A null
// value pointer still has its id checked.
int32_t AUClient::getParamProc(void* storage, uint32_t id, uint32_t, uint32_t, float* value) noexcept
{
    const Client* client = static_cast<AUClient*>(storage)->_client;
    if (id >= static_cast<uint32_t>(client->paramCount()))
        return kAudioUnitErr_InvalidParameter;
    if (value != nullptr)
        *value = static_cast<float>(client->param(static_cast<int>(id))->getForHost());
    return 0;
}

// The unnamed arguments are ignored; a valid id passes the host value directly to
// setParameterFromHost.
int32_t AUClient::setParamProc(void* storage, uint32_t id, uint32_t, uint32_t, float value, uint32_t) noexcept
{
    Client* client = static_cast<AUClient*>(storage)->_client;
    if (id >= static_cast<uint32_t>(client->paramCount()))
        return kAudioUnitErr_InvalidParameter;
    client->setParameterFromHost(static_cast<int>(id), value);
    return 0;
}

int32_t AUClient::getRenderProperty(uint32_t id, uint32_t scope, uint32_t element, void* data, uint32_t* size,
                                    uint8_t* writable) noexcept
{
    const auto paramCount = static_cast<uint32_t>(_client->paramCount());
    int32_t status = 0;
    switch (id)
    {
    // Reported as writable with its record size; data is never touched.
    case kAudioUnitProperty_MakeConnection: // make connection: set only, a get writes nothing
        if (scope != kAudioUnitScope_Global && scope != kAudioUnitScope_Input)
            return kAudioUnitErr_InvalidScope;
        *writable = 1;
        *size = sizeof(AudioUnitConnection);
        return 0;
    case kAudioUnitProperty_FastDispatch: // fast dispatch: the element names the selector
    {
        // Each procedure is held in its exact function type first, so its cast to void* starts
        // from the type the host calls through.
        int32_t (*render)(void*, uint32_t*, const AudioTimeStamp*, uint32_t, uint32_t, AudioBufferList*) noexcept =
            renderProc;
        int32_t (*getter)(void*, uint32_t, uint32_t, uint32_t, float*) noexcept = getParamProc;
        int32_t (*setter)(void*, uint32_t, uint32_t, uint32_t, float, uint32_t) noexcept = setParamProc;
        // Any element other than these three selectors gives InvalidElement.
        void* proc = element == kAudioUnitRenderSelect        ? reinterpret_cast<void*>(render)
                     : element == kAudioUnitSetParameterSelect ? reinterpret_cast<void*>(setter)
                     : element == kAudioUnitGetParameterSelect ? reinterpret_cast<void*>(getter)
                                                        : nullptr;
        if (proc == nullptr)
            return kAudioUnitErr_InvalidElement;
        if (roomFor(data, size, sizeof proc, status))
            std::memcpy(data, &proc, sizeof proc);
        return status;
    }
    case kAudioUnitProperty_ParameterValueStrings: // value names of an integer or enumerated parameter
    {
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        if (element >= paramCount)
            return kAudioUnitErr_InvalidElement;
        // Only integer parameters, enumerated ones included, have value strings; any other
        // parameter reports size 0 and InvalidProperty.
        const auto* p = dynamic_cast<const IntegerParameter*>(_client->param(static_cast<int>(element)));
        if (p == nullptr)
        {
            *size = 0;
            return kAudioUnitErr_InvalidProperty;
        }
        // A size query ends here with the size of one pointer, the CFArray reference.
        if (!roomFor(data, size, sizeof(void*), status))
            return status;
        dynbind::CFMutableArrayRef array = dynbind::CFArrayCreateMutable(nullptr, 0, &dynbind::kCFTypeArrayCallBacks);
        if (array == nullptr)
            return coreFoundationUnknownErr;
        const auto* e = dynamic_cast<const EnumParameter*>(p);
        // One string per integer from min to max, with i indexing the enum names from 0. For
        // example, a plain integer parameter from -2 to 1 gives "-2", "-1", "0" and "1".
        for (int v = p->minValue(), i = 0; v <= p->maxValue(); ++v, ++i)
        {
            char number[16];
            // snprintf returns the number of characters written, which becomes the text length;
            // any int fits in 16 bytes.
            const TextRef text = e != nullptr ? e->valueName(i) : TextRef(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%d", v)));
            dynbind::CFStringRef s = makeString(text.ptr, text.length);
            dynbind::CFArrayAppendValue(array, s);
            dynbind::CFRelease(s);
        }
        // The array's reference is handed to the host without being released here.
        std::memcpy(data, &array, sizeof array);
        return 0;
    }
    case kAudioUnitProperty_ElementName: // element name: the bus label
    {
        if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output)
            return kAudioUnitErr_InvalidScope;
        BusChannels* b = bus(scope, element);
        if (b == nullptr)
            return kAudioUnitErr_InvalidElement;
        if (roomFor(data, size, sizeof(void*), status))
        {
            // strnlen bounds the label to its field when the field holds no terminator.
            dynbind::CFStringRef s = makeString(b->label, strnlen(b->label, sizeof b->label));
            std::memcpy(data, &s, sizeof s);
        }
        return status;
    }
    case kAudioUnitProperty_SupportedChannelLayoutTags: // an output bus's layout tag, asked in the global scope
    {
        // The input and output scopes are refused as scopes, while any other non-global scope gets
        // InvalidElement.
        if (scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output)
            return kAudioUnitErr_InvalidScope;
        if (scope != kAudioUnitScope_Global || element >= _outBuses.length)
            return kAudioUnitErr_InvalidElement;
        BusChannels& b = _outBuses[element];
        // The tag is recomputed from the plug channel count on each query: 1 gives mono, 2 gives
        // stereo and any other count gives unknown.
        b.layoutTag = channelLayoutTag(b.numPlugChannels);
        *writable = 1;
        if (roomFor(data, size, 4, status))
            std::memcpy(data, &b.layoutTag, 4);
        return status;
    }
    case kAudioUnitProperty_ParameterStringFromValue: // a parameter's text for a value (no value: the current one)
    {
        // A size query ends here with the record's size; the record is then read from data and
        // written back into it.
        if (!roomFor(data, size, sizeof(AudioUnitParameterStringFromValue), status) || scope != kAudioUnitScope_Global)
            return status;
        AudioUnitParameterStringFromValue r;
        std::memcpy(&r, data, sizeof r);
        if (r.paramID >= paramCount)
            return kAudioUnitErr_InvalidParameter;
        const Parameter* p = _client->param(static_cast<int>(r.paramID));
        char text[128] = {};
        // With no value pointer, the parameter's current host value is described.
        p->stringFromNormalizedValue(r.value != nullptr ? static_cast<double>(*r.value) : p->getForHost(), text, sizeof text);
        // Forces a terminator even if stringFromNormalizedValue filled the whole buffer.
        text[sizeof text - 1] = 0;
        r.outString = makeString(text, std::strlen(text));
        std::memcpy(data, &r, sizeof r);
        return 0;
    }
    case kAudioUnitProperty_ParameterIDName: // a parameter's name, cut to the length asked for
    {
        if (!roomFor(data, size, sizeof(AudioUnitParameterNameInfo), status) || scope != kAudioUnitScope_Global)
            return status;
        AudioUnitParameterNameInfo r;
        std::memcpy(&r, data, sizeof r);
        if (r.id >= paramCount)
            return kAudioUnitErr_InvalidParameter;
        const TextRef name = _client->param(static_cast<int>(r.id))->name();
        // A negative desired length, or one longer than the name, takes the whole name; for
        // example, desiredLength 4 on "Cutoff" gives "Cuto".
        const size_t n = r.desiredLength < 0 || static_cast<size_t>(r.desiredLength) > name.length
                             ? name.length
                             : static_cast<size_t>(r.desiredLength);
        r.outName = makeString(name.ptr, n);
        std::memcpy(data, &r, sizeof r);
        return 0;
    }
    case kAudioUnitProperty_ParameterClumpName: // clump names: every parameter is in the one clump
    {
        if (!roomFor(data, size, sizeof(AudioUnitParameterNameInfo), status) || scope != kAudioUnitScope_Global)
            return status;
        AudioUnitParameterNameInfo r;
        std::memcpy(&r, data, sizeof r);
        // Clump ids of 0 or less after the signed cast answer PropertyNotInUse, and any positive
        // id gets the one name.
        if (static_cast<int32_t>(r.id) <= 0)
            return kAudioUnitErr_PropertyNotInUse;
        r.outName = dynbind::CFStringCreateWithCString(nullptr, "All params", dynbind::kCFStringEncodingUTF8);
        std::memcpy(data, &r, sizeof r);
        return 0;
    }
    case kAudioUnitProperty_ParameterValueFromString: // a parameter's value for a text
    {
        if (!roomFor(data, size, sizeof(AudioUnitParameterValueFromString), status) || scope != kAudioUnitScope_Global)
            return status;
        AudioUnitParameterValueFromString r;
        std::memcpy(&r, data, sizeof r);
        if (r.paramID >= paramCount)
            return kAudioUnitErr_InvalidParameter;
        Vec<char> text;
        double value = 0.0;
        // A string that is missing, not a string or not UTF-8, and a text the parameter cannot
        // parse, all answer InvalidProperty.
        if (!copyStringUTF8(r.string, text)
            || !_client->param(static_cast<int>(r.paramID))->normalizedValueFromString(text.ptr(), value))
            return kAudioUnitErr_InvalidProperty;
        r.outValue = static_cast<float>(value);
        std::memcpy(data, &r, sizeof r);
        return 0;
    }
    case kMusicDeviceProperty_InstrumentCount: // instrument count
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // Effects answer InvalidProperty, and instruments report a count of zero, written as four
        // zero bytes.
        if (!_client->description().isInstrument)
            return kAudioUnitErr_InvalidProperty;
        if (roomFor(data, size, 4, status))
            std::memset(data, 0, 4);
        return status;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

} // namespace nemra::au
