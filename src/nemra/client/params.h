#pragma once
// Host-visible parameters. Hosts, presets, the state chunk and the editor see each one through a
// normalised value in [0, 1]; each kind maps it to and from its plain value and to and from text.
// Edits from the editor are reported to the host (IHostCommand) and then to the listeners.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nemra/client/text.h"
#include "nemra/core/sync.h"
#include "nemra/core/vec.h"

namespace nemra {

class Client;
class Parameter;

// Listeners run on the thread that caused the change (the audio thread included) and must only
// record it: set a flag, mark a widget dirty. They must not add or remove listeners of the
// parameter that calls them.
class IParameterListener
{
public:
    virtual ~IParameterListener() noexcept = default;
    virtual void onParameterChanged(Parameter* sender) noexcept = 0;
    virtual void onBeginParameterEdit(Parameter* sender) noexcept = 0;
    virtual void onEndParameterEdit(Parameter* sender) noexcept = 0;
};

class Parameter
{
public:
    virtual ~Parameter() noexcept;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // Any thread. The audio thread may notify while the editor adds or removes listeners: a
    // notification walks an immutable snapshot of the list, and removeListener returns only when no
    // notification can still reach the removed listener (it may wait for running notifications,
    // which never wait for it). Do not call these while holding a lock that a listener takes, and do
    // not remove listeners from inside a notification (the removal would wait for itself).
    virtual void addListener(IParameterListener* listener) noexcept;
    // Removes the first match by moving the last listener into its place.
    virtual void removeListener(IParameterListener* listener) noexcept;

    virtual TextRef name() const noexcept { return _name; }
    virtual TextRef label() const noexcept { return _label; }
    virtual int index() const noexcept { return _index; }

    // Any thread, including the audio thread: hosts, presets and the state chunk. A value that is
    // not finite is refused and nothing changes; the value the parameter reports (getForHost) leaves
    // it as it is, so a host writing back what it read changes nothing.
    virtual void setFromHost(double normalizedValue) noexcept;
    // The same for a host that holds normalised values in single precision: a value that rounds
    // from the one the parameter reports leaves it as it is.
    virtual void setFromHostFloat(float normalizedValue) noexcept;
    // What a normalised value kept in single precision (a preset, a state chunk) stands for: the
    // default's own normalised value when it rounds from it, so that the default comes back exactly.
    double normalizedFromFloat(float normalizedValue) const noexcept;
    virtual double getForHost() const noexcept;
    virtual void toDisplayN(char* buffer, size_t size) const noexcept;

    // User-interface thread: brackets a sequence of edits from the editor. The host hears first,
    // then the listeners.
    virtual void beginParamEdit() noexcept;
    virtual void endParamEdit() noexcept;

    virtual double getNormalized() const noexcept = 0;
    // Audio thread: the same from the value's unlocked read; never waits.
    virtual double getNormalizedUnlocked() const noexcept = 0;
    virtual double getNormalizedDefault() const noexcept = 0;
    // Formats the value that normalizedValue would give, without storing it.
    virtual void stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept = 0;
    // Reads a text the user typed. On false, result is NaN.
    virtual bool normalizedValueFromString(const char* text, double& result) const noexcept = 0;
    virtual bool isDiscrete() const noexcept = 0;
    // Stores without telling anyone. A value that is not finite is refused.
    virtual void setNormalized(double normalizedValue) noexcept = 0;
    virtual void toStringN(char* buffer, size_t size) const noexcept = 0;
    virtual void notifyListeners() noexcept;
    // Called at the start of every edit from the editor.
    virtual void checkBeingEdited() noexcept {}

    Client* client() const noexcept { return _client; }
    // Called once by the client after buildParameters.
    void setClient(Client* client) noexcept { _client = client; }

    // Serialises every access to the value, except the audio code's unlocked reads. Recursive.
    UncheckedMutex& valueLock() const noexcept { return _valueLock; }

    // The listener list as the thread that edits it sees it.
    size_t listenerCount() const noexcept;
    IParameterListener* listenerAt(size_t i) const noexcept;

protected:
    Parameter(int index, TextRef name, TextRef label) noexcept;

    // The end of every edit from the editor, after the lock is released: the host hears of the new
    // normalised value, then the listeners.
    void reportEditFromGUI(double normalizedValue) noexcept;

private:
    struct ListenerBlock; // count, then the listener references; immutable once published

    enum class ListenerEvent { changed, beginEdit, endEdit };
    void dispatch(ListenerEvent event) noexcept;
    void publishListeners(ListenerBlock* next, bool waitForNotifications) noexcept;

    Client* _client = nullptr;
    int32_t _index = 0;
    TextRef _name;
    TextRef _label;
    std::atomic<ListenerBlock*> _listeners{nullptr};
    std::atomic<int32_t> _notifying{0};   // notifications walking a snapshot right now
    mutable UncheckedMutex _listenerEditLock; // serialises add and remove
    Vec<ListenerBlock*> _retiredBlocks;   // snapshots that a running notification may still hold
    mutable UncheckedMutex _valueLock;
};

class BoolParameter : public Parameter
{
public:
    BoolParameter(int index, TextRef name, bool defaultValue) noexcept;

    double getNormalized() const noexcept override;
    double getNormalizedUnlocked() const noexcept override;
    double getNormalizedDefault() const noexcept override;
    void stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept override;
    bool normalizedValueFromString(const char* text, double& result) const noexcept override;
    bool isDiscrete() const noexcept override { return true; }
    void setNormalized(double normalizedValue) noexcept override;
    void toStringN(char* buffer, size_t size) const noexcept override;

    // User-interface thread, between beginParamEdit and endParamEdit.
    void setFromGUI(bool value) noexcept;

    // Unlocked read for the audio code.
    bool value() const noexcept { return _value.load(std::memory_order_relaxed); }
    // Locked read.
    bool getValue() const noexcept;
    bool defaultValue() const noexcept { return _defaultValue; }

private:
    std::atomic<bool> _value;
    bool _defaultValue;
};

class IntegerParameter : public Parameter
{
public:
    // The default is lowered to maximum, then raised to minimum.
    IntegerParameter(int index, TextRef name, TextRef label, int minimum, int maximum, int defaultValue) noexcept;

    double getNormalized() const noexcept override;
    double getNormalizedUnlocked() const noexcept override;
    double getNormalizedDefault() const noexcept override;
    void stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept override;
    bool normalizedValueFromString(const char* text, double& result) const noexcept override;
    bool isDiscrete() const noexcept override { return true; }
    void setNormalized(double normalizedValue) noexcept override;
    void toStringN(char* buffer, size_t size) const noexcept override;

    // User-interface thread, between beginParamEdit and endParamEdit. Clamped into the range.
    void setFromGUINormalized(double normalizedValue) noexcept;
    void setFromGUI(int value) noexcept;

    // The plain value a normalised value gives: rounded half away from zero, then clamped.
    int fromNormalized(double normalizedValue) const noexcept;
    double toNormalized(int value) const noexcept;

    int value() const noexcept { return _value.load(std::memory_order_relaxed); }
    int getValue() const noexcept;
    int minValue() const noexcept { return _minimum; }
    int maxValue() const noexcept { return _maximum; }
    int defaultValue() const noexcept { return _defaultValue; }

protected:
    int clampValue(int v) const noexcept;
    void storeFromGUI(int clampedValue) noexcept;

private:
    std::atomic<int32_t> _value;
    int32_t _minimum;
    int32_t _maximum;
    int32_t _defaultValue;
};

class EnumParameter : public IntegerParameter
{
public:
    // One name per value from 0 to count - 1. The array is copied; the texts are not.
    EnumParameter(int index, TextRef name, const TextRef* valueNames, int count, int defaultValue) noexcept;
    EnumParameter(int index, TextRef name, const char* const* valueNames, int count, int defaultValue) noexcept;
    ~EnumParameter() noexcept override;

    void stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept override;
    bool normalizedValueFromString(const char* text, double& result) const noexcept override;
    void toStringN(char* buffer, size_t size) const noexcept override;

    int valueNameCount() const noexcept { return static_cast<int>(_valueNames.length); }
    // Empty for an index out of range.
    TextRef valueName(int i) const noexcept;

private:
    Buffer<TextRef> _valueNames;
};

class FloatParameter : public Parameter
{
public:
    double getNormalized() const noexcept override;
    double getNormalizedUnlocked() const noexcept override;
    double getNormalizedDefault() const noexcept override;
    void stringFromNormalizedValue(double normalizedValue, char* buffer, size_t size) const noexcept override;
    bool normalizedValueFromString(const char* text, double& result) const noexcept override;
    bool isDiscrete() const noexcept override { return false; }
    void setNormalized(double normalizedValue) noexcept override;
    void toStringN(char* buffer, size_t size) const noexcept override;

    virtual double toNormalized(double value) const noexcept = 0;
    virtual double fromNormalized(double normalizedValue) const noexcept = 0;

    // User-interface thread, between beginParamEdit and endParamEdit. Clamped into the range.
    void setFromGUINormalized(double normalizedValue) noexcept;
    void setFromGUI(double value) noexcept;

    // Replaces the precision digit of the text format; n in 0 .. 9.
    void setTextDecimals(int n) noexcept;
    const char* textFormat() const noexcept { return _textFormat; }

    double value() const noexcept { return _value.load(std::memory_order_relaxed); }
    double getValue() const noexcept;
    double minValue() const noexcept { return _minimum; }
    double maxValue() const noexcept { return _maximum; }
    double defaultValue() const noexcept { return _defaultValue; }

protected:
    FloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue) noexcept;

    double _minimum;
    double _maximum;
    double _defaultValue;

private:
    std::atomic<double> _value;
    char _textFormat[6] = {'%', '2', '.', '2', 'f', '\0'};
};

class LinearFloatParameter : public FloatParameter
{
public:
    LinearFloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue) noexcept;
    double toNormalized(double value) const noexcept override;
    double fromNormalized(double normalizedValue) const noexcept override;
};

// minimum must be above 0.
class LogFloatParameter : public FloatParameter
{
public:
    LogFloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue) noexcept;
    double toNormalized(double value) const noexcept override;
    double fromNormalized(double normalizedValue) const noexcept override;
};

// A level in dB from minus infinity (normalised 0) to maximumDB (normalised 1).
class GainParameter : public FloatParameter
{
public:
    GainParameter(int index, TextRef name, double maximumDB, double defaultDB, double shape) noexcept;
    double toNormalized(double value) const noexcept override;
    double fromNormalized(double normalizedValue) const noexcept override;
    double shape() const noexcept { return _shape; }

private:
    double _shape;
};

class PowFloatParameter : public FloatParameter
{
public:
    PowFloatParameter(int index, TextRef name, TextRef label, double minimum, double maximum, double defaultValue, double shape) noexcept;
    double toNormalized(double value) const noexcept override;
    double fromNormalized(double normalizedValue) const noexcept override;
    double shape() const noexcept { return _shape; }

private:
    double _shape;
};

} // namespace nemra
