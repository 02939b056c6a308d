/*
 * Implements the plug-in's parameters: a base Parameter that forwards edits to the host and sends
 * change and edit events to listeners, plus typed subclasses (boolean, integer, enumeration, and
 * float with linear, logarithmic, gain and power mappings) that keep their value in an atomic
 * guarded by a value lock. Each subclass converts between its own value and a normalised number
 * through toNormalized and fromNormalized, and the host, the text parsers and the editor all meet
 * at that normalised form. Host calls go through setFromHost or setFromHostFloat, which store and
 * then notify. Editor calls go through setFromGUI, which stores, reports the normalised value to
 * the host as automation, then notifies. Texts use the locale-independent number routines, and the
 * listener list is a copy-on-write snapshot, so a notification takes no lock.
 */
#include "nemra/client/params.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "nemra/client/client.h"
#include "nemra/client/numtext.h"

namespace nemra {

namespace {

// ln(10)/20 and 20/ln(10) as doubles; the mappings widen them.
constexpr double kLn10Over20 = 0.11512925464970228;
// Gain mappings compute 10^(dB/20) as exp(dB * kLn10Over20) and go back with kTwentyOverLn10 *
// ln(gain); e.g. -6 dB gives exp(-0.6908), about 0.501.
constexpr double kTwentyOverLn10 = 8.685889638065037;

// Texts longer than this are refused by the number parsers.
constexpr size_t kMaxParsedText = 64;

// Busy-wait hint for the spin in publishListeners: on x86 it issues the pause instruction,
// elsewhere the loop spins with no hint.
void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

double clamp01(double x) noexcept
{
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 1.0;
    return x; // NaN stays NaN, so that text parsing can refuse it
}

// Rounds half away from zero, then truncates toward zero to 32 bits as the processor's conversion
// does: NaN and values out of range give the most negative integer.
int32_t roundToInt32(double r) noexcept
{
    // Example: 2.5 gives t = 3.0 and 3, -2.5 gives -3.0 and -3, and 4.2 truncates to 4. The open
    // bounds are exactly the values whose truncation fits 32 bits, so 2147483648.0 gives the
    // minimum.
    const double t = r >= 0.0 ? r + 0.5 : r - 0.5;
    if (!(t > -2147483649.0 && t < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

void formatInt(char* buffer, size_t size, int value) noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    // Integers print with "%d", which no locale changes, so these texts need no decimal-point
    // handling.
    std::snprintf(buffer, size, "%d", value);
}

bool tooLongToParse(const char* text) noexcept
{
    // Looks at no more than kMaxParsedText bytes, so it stops even when no terminator is in reach:
    // a text of 63 characters passes, one of 64 or more is refused.
    for (size_t i = 0; i < kMaxParsedText; ++i)
    {
        if (text[i] == '\0')
            return false;
    }
    return true;
}

} // namespace

// Parameter

struct Parameter::ListenerBlock
{
    // Number of listener pointers stored right after this header in the same allocation.
    size_t count;

    // The pointer array starts immediately past the header; make sizes the allocation to hold
    // count of them.
    IParameterListener** items() noexcept { return reinterpret_cast<IParameterListener**>(this + 1); }

    static ListenerBlock* make(size_t count) noexcept
    {
        // One allocation holds the header and count pointers; the entries are left unset for the
        // caller to fill.
        void* p = std::malloc(sizeof(ListenerBlock) + count * sizeof(IParameterListener*));
        if (p == nullptr)
            onOutOfMemory();
        ListenerBlock* b = static_cast<ListenerBlock*>(p);
        b->count = count;
        return b;
    }
};

Parameter::Parameter(int index, TextRef name, TextRef label) noexcept
    : _index(index), _name(name), _label(label)
{
    // _valueLock guards the typed value stores; _listenerEditLock serialises listener edits and
    // the reads of the list made from the user-interface side.
    _valueLock.create();
    _listenerEditLock.create();
}

Parameter::~Parameter() noexcept
{
    // Frees the live block and every retired snapshot still held back; the listeners themselves
    // are not owned and are not touched.
    std::free(_listeners.load());
    for (ListenerBlock* b : _retiredBlocks)
        std::free(b);
}

// The audio thread must never wait here, and an editor being built or destroyed must never free the
// list under a running notification, nor a listener that a running notification may still call.
// So the list is copied on every change (rare, user-interface thread) and published with one atomic
// exchange; a notification counts itself in _notifying, then walks the snapshot it loaded. A removal
// waits until no notification is running, which also means none can still reach the removed
// listener; an addition never waits (a listener may add one from its callback) and keeps old
// snapshots for a later change or the parameter's end while notifications run. No thread-local
// state: mingw's emulated TLS would allocate on a host's audio thread.
void Parameter::publishListeners(ListenerBlock* next, bool waitForNotifications) noexcept
{
    // After the exchange every dispatch that loads the list sees next; a dispatch already running
    // may still walk old, so old is retired instead of freed.
    ListenerBlock* old = _listeners.exchange(next, std::memory_order_seq_cst);
    if (old != nullptr)
        _retiredBlocks.pushBack(old);
    if (waitForNotifications)
    {
        // Once _notifying reads zero, every dispatch that counted itself before the exchange has
        // finished and any later one loads next, so neither the retired blocks nor a removed
        // listener can still be reached.
        while (_notifying.load(std::memory_order_seq_cst) != 0)
            cpuRelax();
    }
    else if (_notifying.load(std::memory_order_seq_cst) != 0)
    {
        // An addition does not wait: its retired blocks stay in _retiredBlocks until a later
        // change finds no notification running, or the destructor frees them.
        return;
    }
    // Frees every retired snapshot, including those held back by earlier additions.
    for (ListenerBlock* b : _retiredBlocks)
        std::free(b);
    _retiredBlocks.clear();
}

void Parameter::addListener(IParameterListener* listener) noexcept
{
    // Serialises edits, so no other change can publish between the load below and the exchange in
    // publishListeners.
    MutexLocker lock(_listenerEditLock);
    ListenerBlock* old = _listeners.load(std::memory_order_seq_cst);
    const size_t n = old != nullptr ? old->count : 0;
    ListenerBlock* next = ListenerBlock::make(n + 1);
    for (size_t i = 0; i < n; ++i)
        next->items()[i] = old->items()[i];
    // Appended without a duplicate check: a listener added twice is called twice per event and
    // needs two removals.
    next->items()[n] = listener;
    // No wait, so a listener may add another from its own callback; the walk in progress keeps its
    // snapshot and does not call the new listener.
    publishListeners(next, false);
}

void Parameter::removeListener(IParameterListener* listener) noexcept
{
    MutexLocker lock(_listenerEditLock);
    ListenerBlock* old = _listeners.load(std::memory_order_seq_cst);
    if (old == nullptr)
        return;
    const size_t n = old->count;
    size_t found = n;
    // Only the first matching entry is removed.
    for (size_t i = 0; i < n; ++i)
    {
        if (old->items()[i] == listener)
        {
            found = i;
            break;
        }
    }
    // A listener not in the list changes nothing and waits for nothing.
    if (found == n)
        return;
    ListenerBlock* next = nullptr;
    // Removing the only listener publishes null rather than an empty block.
    if (n > 1)
    {
        next = ListenerBlock::make(n - 1);
        for (size_t i = 0; i + 1 < n; ++i)
            next->items()[i] = old->items()[i];
        // Swap removal changes the order: for [A, B, C] with A removed, the first two entries are
        // copied as [A, B] and C then overwrites index 0, giving [C, B].
        if (found != n - 1)
            next->items()[found] = old->items()[n - 1];
    }
    // Waits so that, once this returns, no notification can still call the removed listener.
    publishListeners(next, true);
}

size_t Parameter::listenerCount() const noexcept
{
    // Held during the read so that the block cannot be replaced and freed between the load and the
    // count.
    MutexLocker lock(_listenerEditLock);
    ListenerBlock* b = _listeners.load(std::memory_order_seq_cst);
    return b != nullptr ? b->count : 0;
}

IParameterListener* Parameter::listenerAt(size_t i) const noexcept
{
    MutexLocker lock(_listenerEditLock);
    ListenerBlock* b = _listeners.load(std::memory_order_seq_cst);
    return (b != nullptr && i < b->count) ? b->items()[i] : nullptr;
}

void Parameter::dispatch(ListenerEvent event) noexcept
{
    // Counted before the load: a removal that then reads _notifying as zero knows this dispatch
    // has either finished or will load the new block.
    _notifying.fetch_add(1, std::memory_order_seq_cst);
    ListenerBlock* b = _listeners.load(std::memory_order_seq_cst);
    if (b != nullptr)
    {
        for (size_t i = 0; i < b->count; ++i)
        {
            IParameterListener* l = b->items()[i];
            // Each entry gets the one callback matching event, walking only the block loaded above
            // even if a listener is added during a callback.
            switch (event)
            {
            case ListenerEvent::changed: l->onParameterChanged(this); break;
            case ListenerEvent::beginEdit: l->onBeginParameterEdit(this); break;
            case ListenerEvent::endEdit: l->onEndParameterEdit(this); break;
            }
        }
    }
    _notifying.fetch_sub(1, std::memory_order_seq_cst);
}

void Parameter::notifyListeners() noexcept
{
    dispatch(ListenerEvent::changed);
}

void Parameter::setFromHost(double normalizedValue) noexcept
{
    // Non-finite host values are dropped with no store and no notification.
    if (!std::isfinite(normalizedValue))
        return;
    // The unlocked read: the audio thread takes no lock more than the store's own.
    if (normalizedValue != getNormalizedUnlocked())
        setNormalized(normalizedValue);
    // Listeners are notified even when the value was unchanged and nothing was stored.
    notifyListeners();
}

void Parameter::setFromHostFloat(float normalizedValue) noexcept
{
    if (!std::isfinite(normalizedValue))
        return;
    // Compared in float precision, so a host echoing back the float it was given does not disturb
    // the stored double.
    if (normalizedValue != static_cast<float>(getNormalizedUnlocked()))
        setNormalized(normalizedFromFloat(normalizedValue));
    notifyListeners();
}

double Parameter::normalizedFromFloat(float normalizedValue) const noexcept
{
    const double defaultValue = getNormalizedDefault();
    // A float equal to the default's normalised value rounded to float maps back to the exact
    // double; e.g. a default at 0.3 sent as 0.3f returns 0.3, which FloatParameter::setNormalized
    // then recognises as the default.
    return normalizedValue == static_cast<float>(defaultValue) ? defaultValue : static_cast<double>(normalizedValue);
}

double Parameter::getForHost() const noexcept
{
    // Reads under valueLock, unlike the unlocked read that setFromHost compares against.
    return getNormalized();
}

void Parameter::toDisplayN(char* buffer, size_t size) const noexcept
{
    toStringN(buffer, size);
}

void Parameter::beginParamEdit() noexcept
{
    if (_client != nullptr)
    {
        // The host hears first, and only when a client is attached and offers host commands;
        // listeners hear the event either way.
        if (IHostCommand* host = _client->hostCommands())
            host->beginParamEdit(_index);
    }
    dispatch(ListenerEvent::beginEdit);
}

void Parameter::endParamEdit() noexcept
{
    if (_client != nullptr)
    {
        if (IHostCommand* host = _client->hostCommands())
            host->endParamEdit(_index);
    }
    dispatch(ListenerEvent::endEdit);
}

void Parameter::reportEditFromGUI(double normalizedValue) noexcept
{
    if (_client != nullptr)
    {
        if (IHostCommand* host = _client->hostCommands())
            host->paramAutomate(_index, static_cast<float>(normalizedValue));
    }
    notifyListeners();
}

// BoolParameter

BoolParameter::BoolParameter(int index, TextRef name, bool defaultValue) noexcept
    : Parameter(index, name, TextRef()), _value(defaultValue), _defaultValue(defaultValue)
{
}

bool BoolParameter::getValue() const noexcept
{
    MutexLocker lock(valueLock());
    return _value.load(std::memory_order_relaxed);
}

double BoolParameter::getNormalized() const noexcept
{
    return getValue() ? 1.0 : 0.0;
}

double BoolParameter::getNormalizedUnlocked() const noexcept
{
    return value() ? 1.0 : 0.0;
}

double BoolParameter::getNormalizedDefault() const noexcept
{
    return _defaultValue ? 1.0 : 0.0;
}

void BoolParameter::setNormalized(double normalizedValue) noexcept
{
    if (!std::isfinite(normalizedValue))
        return;
    MutexLocker lock(valueLock());
    // Any value from 0.5 upward is true: 0.5 gives true, 0.49 false, and values outside [0, 1]
    // still split at 0.5.
    _value.exchange(normalizedValue >= 0.5);
}

void BoolParameter::stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept
{
    if (normalizedValue >= 0.5)
        copyText(buffer, size, "yes", 3);
    else
        copyText(buffer, size, "no", 2);
}

bool BoolParameter::normalizedValueFromString(const char* text, double& result) const noexcept
{
    // result stays NaN unless a text is accepted, so a caller that ignores the return value cannot
    // use a stale number.
    result = std::numeric_limits<double>::quiet_NaN();
    if (text == nullptr)
        return false;
    // Exact match only: just the "yes" and "no" that stringFromNormalizedValue writes are read
    // back.
    if (std::strcmp(text, "yes") == 0)
        result = 1.0;
    else if (std::strcmp(text, "no") == 0)
        result = 0.0;
    else
        return false;
    return true;
}

void BoolParameter::toStringN(char* buffer, size_t size) const noexcept
{
    stringFromNormalizedValue(getValue() ? 1.0 : 0.0, buffer, size);
}

void BoolParameter::setFromGUI(bool value) noexcept
{
    checkBeingEdited();
    double n;
    {
        MutexLocker lock(valueLock());
        _value.exchange(value);
        // The normalised value is taken before the lock is released, so it matches what was
        // stored; host and listeners are then called outside the lock.
        n = getNormalized();
    }
    reportEditFromGUI(n);
}

// IntegerParameter

namespace {

// The maximum is applied first, so when minimum exceeds maximum the result is minimum.
int32_t clampedDefault(int32_t minimum, int32_t maximum, int32_t defaultValue) noexcept
{
    if (defaultValue > maximum)
        defaultValue = maximum;
    if (defaultValue < minimum)
        defaultValue = minimum;
    return defaultValue;
}

} // namespace

IntegerParameter::IntegerParameter(int index, TextRef name, TextRef label, int minimum, int maximum, int defaultValue) noexcept
    : Parameter(index, name, label),
      _value(clampedDefault(minimum, maximum, defaultValue)),
      _minimum(minimum),
      _maximum(maximum),
      _defaultValue(clampedDefault(minimum, maximum, defaultValue))
{
}

int IntegerParameter::clampValue(int v) const noexcept
{
    if (v > _maximum)
        v = _maximum;
    if (v < _minimum)
        v = _minimum;
    return v;
}

int IntegerParameter::fromNormalized(double normalizedValue) const noexcept
{
    // Example: range 0 to 10 and 0.37 give r = 3.7, rounded to 4; normalised values outside [0, 1]
    // come back clamped to the ends.
    const double r = _minimum + (static_cast<double>(_maximum) - static_cast<double>(_minimum)) * normalizedValue;
    return clampValue(roundToInt32(r));
}

double IntegerParameter::toNormalized(int value) const noexcept
{
    // A single-value range would divide 0 by 0.
    if (_maximum == _minimum)
        return 0.0;
    // Example: range 0 to 10 and 4 give 0.4; values outside the range clamp to 0 or 1.
    return clamp01((static_cast<double>(value) - _minimum) / (static_cast<double>(_maximum) - _minimum));
}

int IntegerParameter::getValue() const noexcept
{
    MutexLocker lock(valueLock());
    return _value.load(std::memory_order_relaxed);
}

double IntegerParameter::getNormalized() const noexcept
{
    return toNormalized(getValue());
}

double IntegerParameter::getNormalizedUnlocked() const noexcept
{
    return toNormalized(value());
}

double IntegerParameter::getNormalizedDefault() const noexcept
{
    return toNormalized(_defaultValue);
}

void IntegerParameter::setNormalized(double normalizedValue) noexcept
{
    if (!std::isfinite(normalizedValue))
        return;
    // Converted before the lock is taken, so the lock covers only the store.
    const int v = fromNormalized(normalizedValue);
    MutexLocker lock(valueLock());
    _value.exchange(v);
}

void IntegerParameter::stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept
{
    formatInt(buffer, size, fromNormalized(normalizedValue));
}

bool IntegerParameter::normalizedValueFromString(const char* text, double& result) const noexcept
{
    result = std::numeric_limits<double>::quiet_NaN();
    if (text == nullptr || tooLongToParse(text))
        return false;
    int v = 0;
    if (!parseIntegerText(text, v))
        return false;
    // The parser saturates to 32 bits and toNormalized clamps, so "999999999999" gives 1.0.
    result = toNormalized(v);
    return true;
}

void IntegerParameter::toStringN(char* buffer, size_t size) const noexcept
{
    formatInt(buffer, size, getValue());
}

void IntegerParameter::storeFromGUI(int clampedValue) noexcept
{
    checkBeingEdited();
    double n;
    {
        MutexLocker lock(valueLock());
        _value.exchange(clampedValue);
        n = getNormalized();
    }
    reportEditFromGUI(n);
}

void IntegerParameter::setFromGUINormalized(double normalizedValue) noexcept
{
    if (!std::isfinite(normalizedValue))
        return;
    storeFromGUI(fromNormalized(normalizedValue));
}

void IntegerParameter::setFromGUI(int value) noexcept
{
    // The plain value is clamped here; setFromGUINormalized relies on fromNormalized, which
    // already clamps.
    storeFromGUI(clampValue(value));
}

// EnumParameter

EnumParameter::EnumParameter(int index, TextRef name, const TextRef* valueNames, int count, int defaultValue) noexcept
    : IntegerParameter(index, name, TextRef(), 0, count - 1, defaultValue)
{
    // Values run from 0 to count - 1, one name each; a count of zero or less stores no names, so
    // valueName gives an empty text for every value.
    if (count > 0)
    {
        resizeBuffer(_valueNames, static_cast<size_t>(count));
        if (_valueNames.ptr == nullptr)
            onOutOfMemory();
        for (int i = 0; i < count; ++i)
            _valueNames[static_cast<size_t>(i)] = valueNames[i];
    }
}

EnumParameter::EnumParameter(int index, TextRef name, const char* const* valueNames, int count, int defaultValue) noexcept
    : IntegerParameter(index, name, TextRef(), 0, count - 1, defaultValue)
{
    if (count > 0)
    {
        resizeBuffer(_valueNames, static_cast<size_t>(count));
        if (_valueNames.ptr == nullptr)
            onOutOfMemory();
        for (int i = 0; i < count; ++i)
            _valueNames[static_cast<size_t>(i)] = TextRef(valueNames[i]);
    }
}

EnumParameter::~EnumParameter() noexcept
{
    resizeBuffer(_valueNames, 0);
}

TextRef EnumParameter::valueName(int i) const noexcept
{
    // Any index outside the stored names, including every index when none were stored, gives an
    // empty TextRef.
    if (i < 0 || static_cast<size_t>(i) >= _valueNames.length)
        return TextRef();
    return _valueNames[static_cast<size_t>(i)];
}

void EnumParameter::stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept
{
    const TextRef t = valueName(fromNormalized(normalizedValue));
    copyText(buffer, size, t.ptr, t.length);
}

bool EnumParameter::normalizedValueFromString(const char* text, double& result) const noexcept
{
    result = std::numeric_limits<double>::quiet_NaN();
    if (text == nullptr)
        return false;
    // The first name that equals the text wins when two names are the same.
    for (size_t i = 0; i < _valueNames.length; ++i)
    {
        if (_valueNames[i].equals(text))
        {
            result = toNormalized(static_cast<int>(i));
            return true;
        }
    }
    return false;
}

void EnumParameter::toStringN(char* buffer, size_t size) const noexcept
{
    const TextRef t = valueName(getValue());
    copyText(buffer, size, t.ptr, t.length);
}

// FloatParameter

FloatParameter::FloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue) noexcept
    : Parameter(index, name, label), _minimum(minimum), _maximum(maximum), _defaultValue(defaultValue), _value(defaultValue)
{
}

double FloatParameter::getValue() const noexcept
{
    MutexLocker lock(valueLock());
    return _value.load(std::memory_order_relaxed);
}

double FloatParameter::getNormalized() const noexcept
{
    return toNormalized(getValue());
}

double FloatParameter::getNormalizedUnlocked() const noexcept
{
    return toNormalized(value());
}

double FloatParameter::getNormalizedDefault() const noexcept
{
    return toNormalized(_defaultValue);
}

void FloatParameter::setNormalized(double normalizedValue) noexcept
{
    if (!std::isfinite(normalizedValue))
        return;
    // Not clamped: a host may send a value outside [0, 1] and a log or gain parameter keeps what it
    // maps to. Only a mapping that has no answer (NaN) is refused. The default's own normalised value
    // gives the default exactly, which the mapping back does not always.
    const double v = normalizedValue == toNormalized(_defaultValue) ? _defaultValue : fromNormalized(normalizedValue);
    // Reached when the mapping has no answer, e.g. a gain parameter given a negative normalised
    // value with a non-integer shape, where pow gives NaN.
    if (std::isnan(v))
        return;
    MutexLocker lock(valueLock());
    _value.exchange(v);
}

void FloatParameter::stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept
{
    // Goes through formatRealText, so the decimal point is '.' in any locale and a value rounding
    // to zero shows without a minus.
    formatRealText(_textFormat, fromNormalized(normalizedValue), buffer, size);
}

bool FloatParameter::normalizedValueFromString(const char* text, double& result) const noexcept
{
    result = std::numeric_limits<double>::quiet_NaN();
    if (text == nullptr || tooLongToParse(text))
        return false;
    float v = 0.0f;
    // Read as a 32-bit float and widened, so text has float precision; "nan" becomes NaN and is
    // refused below, while "inf" on a linear parameter clamps to 1.0 and is accepted.
    if (!parseRealText(text, v))
        return false;
    const double n = toNormalized(static_cast<double>(v));
    if (!std::isfinite(n))
        return false;
    result = n;
    return true;
}

void FloatParameter::toStringN(char* buffer, size_t size) const noexcept
{
    formatRealText(_textFormat, getValue(), buffer, size);
}

void FloatParameter::setFromGUI(double value) noexcept
{
    // Infinities are not refused but clamp to the range ends; -inf on a gain parameter stays -inf,
    // which is its minimum.
    if (std::isnan(value))
        return;
    if (value > _maximum)
        value = _maximum;
    if (value < _minimum)
        value = _minimum;
    checkBeingEdited();
    double n;
    {
        MutexLocker lock(valueLock());
        _value.exchange(value);
        n = getNormalized();
    }
    reportEditFromGUI(n);
}

void FloatParameter::setFromGUINormalized(double normalizedValue) noexcept
{
    if (!std::isfinite(normalizedValue))
        return;
    // The mapped value passes through the same clamp as a plain value.
    setFromGUI(fromNormalized(normalizedValue));
}

void FloatParameter::setTextDecimals(int n) noexcept
{
    if (n < 0)
        n = 0;
    if (n > 9)
        n = 9;
    // Rewrites the one character after the first '.', so "%.2f" becomes "%.1f" for n = 1; the
    // clamp to 0..9 keeps that a single digit, and a format with no '.' is left alone.
    char* point = std::strchr(_textFormat, '.');
    if (point != nullptr && point[1] != '\0')
        point[1] = static_cast<char>('0' + n);
}

// LinearFloatParameter

LinearFloatParameter::LinearFloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue) noexcept
    : FloatParameter(index, name, label, minimum, maximum, defaultValue)
{
}

double LinearFloatParameter::toNormalized(double value) const noexcept
{
    const double range = _maximum - _minimum;
    if (range == 0.0)
        return 0.0;
    // Example: range -12 to 12 and -6 give 0.25; a zero range gives 0 instead of dividing by zero.
    return clamp01((value - _minimum) / range);
}

double LinearFloatParameter::fromNormalized(double normalizedValue) const noexcept
{
    // The result is pinned to the range: 0.25 on -12 to 12 gives -6, and 1.5 gives 12.
    double v = _minimum + (_maximum - _minimum) * normalizedValue;
    if (v > _maximum)
        v = _maximum;
    if (v < _minimum)
        v = _minimum;
    return v;
}

// LogFloatParameter
// Extended precision where the processor has it, rounded to double at the end.

LogFloatParameter::LogFloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue) noexcept
    : FloatParameter(index, name, label, minimum, maximum, defaultValue)
{
}

double LogFloatParameter::toNormalized(double value) const noexcept
{
    // Position is ln(value/minimum) / ln(maximum/minimum); e.g. 20 to 20000 puts 632.5 at about
    // 0.5. Equal ends give span 0 and the result 0.
    const long double span = std::log(static_cast<long double>(_maximum) / static_cast<long double>(_minimum));
    if (span == 0.0L)
        return 0.0;
    const long double n = std::log(static_cast<long double>(value) / static_cast<long double>(_minimum)) / span;
    return clamp01(static_cast<double>(n));
}

double LogFloatParameter::fromNormalized(double normalizedValue) const noexcept
{
    const long double span = std::log(static_cast<long double>(_maximum) / static_cast<long double>(_minimum));
    // minimum * exp(n * span), not clamped: 0.5 on 20 to 20000 gives about 632.5, and values
    // outside [0, 1] map past the ends.
    return static_cast<double>(static_cast<long double>(_minimum) * std::exp(static_cast<long double>(normalizedValue) * span));
}

// GainParameter

GainParameter::GainParameter(int index, TextRef name, double maximumDB, double defaultDB, double shape) noexcept
    : FloatParameter(index, name, TextRef("dB"), -std::numeric_limits<double>::infinity(), maximumDB, defaultDB),
      _shape(shape)
{
    // Gain texts show one decimal, e.g. "-6.0".
    setTextDecimals(1);
}

double GainParameter::toNormalized(double value) const noexcept
{
    // (10^(dB/20) / 10^(max/20))^(1/shape); e.g. maximum 0 dB, shape 2 and -12 dB give 0.2512 and
    // then about 0.501, while -inf dB gives gain 0 and position 0.
    const long double gain = std::exp(static_cast<long double>(value) * kLn10Over20);
    const long double maxGain = std::exp(static_cast<long double>(_maximum) * kLn10Over20);
    const long double n = std::pow(gain / maxGain, 1.0L / static_cast<long double>(_shape));
    return clamp01(static_cast<double>(n));
}

double GainParameter::fromNormalized(double normalizedValue) const noexcept
{
    const long double maxGain = std::exp(static_cast<long double>(_maximum) * kLn10Over20);
    const long double shaped = std::pow(static_cast<long double>(normalizedValue), static_cast<long double>(_shape));
    // 20 log10(maxGain * n^shape), not clamped; e.g. maximum 0 dB, shape 2 and 0.5 give 0.25 and
    // about -12.04 dB, while 0 gives -inf dB, the parameter's minimum.
    return static_cast<double>(static_cast<long double>(kTwentyOverLn10) * std::log(maxGain * shaped));
}

// PowFloatParameter

PowFloatParameter::PowFloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue, double shape) noexcept
    : FloatParameter(index, name, label, minimum, maximum, defaultValue), _shape(shape)
{
}

double PowFloatParameter::toNormalized(double value) const noexcept
{
    const double range = _maximum - _minimum;
    if (range == 0.0)
        return 0.0;
    const double t = clamp01((value - _minimum) / range);
    // Example: 0 to 100 with shape 2 puts 25 at t = 0.25 and position 0.5; a zero range gives 0.
    return static_cast<double>(std::pow(static_cast<long double>(t), 1.0L / static_cast<long double>(_shape)));
}

double PowFloatParameter::fromNormalized(double normalizedValue) const noexcept
{
    const long double shaped = std::pow(static_cast<long double>(normalizedValue), static_cast<long double>(_shape));
    // Inverse of toNormalized: 0.5 with shape 2 gives 0.25 of the range, 25 on 0 to 100, and the
    // result is clamped to the ends.
    double v = static_cast<double>(static_cast<long double>(_minimum) + static_cast<long double>(_maximum - _minimum) * shaped);
    if (v > _maximum)
        v = _maximum;
    if (v < _minimum)
        v = _minimum;
    return v;
}

} // namespace nemra
