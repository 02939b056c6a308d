#pragma once
// VST3Client: the one object a VST 3 host receives for each plug-in instance. It is the component,
// the audio processor, the edit controller and the unit information at once, and owns the effect's
// Client. The format logic lives in the plain methods below; each host interface is a thin view
// (one table each) that forwards to them, which keeps IComponent's and IEditController's
// setState/getState apart.

#include <atomic>
#include <cstdint>

#include "nemra/client/audiopath.h"
#include "nemra/client/client.h"
#include "nemra/client/presetswitch.h"
#include "nemra/core/sync.h"
#include "nemra/core/vec.h"
#include "nemra/vst3/abi.h"
#include "nemra/vst3/deferred.h"
#include "nemra/vst3/hostcalls.h"

namespace nemra::vst3 {

class VST3Client;

// The client's way to its host: parameter edits go to the host's component handler.
class VST3HostCommand final : public IHostCommand
{
public:
    explicit VST3HostCommand(VST3Client* owner) noexcept : _owner(owner) {}
    // Any thread (the editor's, or the thread that changes a parameter).
    void beginParamEdit(int paramIndex) noexcept override;
    void paramAutomate(int paramIndex, float normalizedValue) noexcept override;
    void endParamEdit(int paramIndex) noexcept override;
    bool requestResize(int width, int height) noexcept override;
    DAW getDAW() noexcept override;

private:
    VST3Client* _owner;
};

class VST3Client
{
public:
    // Takes ownership of the client. One reference, the creator's.
    explicit VST3Client(Client* client) noexcept;
    ~VST3Client() noexcept;
    VST3Client(const VST3Client&) = delete;
    VST3Client& operator=(const VST3Client&) = delete;

    IAudioProcessor* processorView() noexcept { return &_processor; }
    IComponent* componentView() noexcept { return &_component; }
    IEditController* controllerView() noexcept { return &_controller; }
    Client* client() const noexcept { return _client; }

    // Any thread.
    tresult queryInterface(const TUID iid, void** obj) noexcept;
    uint32 addRef() noexcept;
    uint32 release() noexcept;
    // A reference for a callback that may come while the last one is being released: false (and
    // nothing taken) once the count has reached zero.
    bool tryAddRef() noexcept;
    // Gives a reference back without ending the instance: true when it was the last one, and the
    // caller then ends it with destroyAndFree.
    bool dropReference() noexcept;

    // IPluginBase and IComponent. Control threads.
    tresult initialize(FUnknown* context) noexcept;
    // Once terminate has returned nothing reaches the host's handler, run loop or context: it stops
    // the restart deliveries (DeferredRestart) and waits for the calls into the handler that other
    // threads are making (HandlerCall: an edit in the editor on its own thread), but not for those
    // that begin once it has begun, which find no handler. A call that the terminating thread is
    // itself inside (a host that terminates from inside restartComponent or performEdit) returns
    // after terminate. The price of the wait: a host that holds a lock of its own across terminate
    // while its handler, called on another thread, takes that lock, waits for ever; on Windows so
    // does one whose performEdit on another thread sends a message to the terminating thread.
    tresult terminate() noexcept;
    int32 getBusCount(MediaType type, BusDirection dir) noexcept;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) noexcept;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept;
    tresult setActive(TBool state) noexcept;
    tresult setState(IBStream* stream) noexcept; // the component state
    tresult getState(IBStream* stream) noexcept;

    // IAudioProcessor. Control threads, except process (the audio thread, any one).
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) noexcept;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) noexcept;
    tresult canProcessSampleSize(int32 symbolicSampleSize) noexcept;
    uint32 getLatencySamples() noexcept;
    tresult setupProcessing(ProcessSetup* setup) noexcept;
    tresult setProcessing(TBool state) noexcept;
    tresult process(ProcessData* data) noexcept;
    uint32 getTailSamples() noexcept;

    // IEditController, IEditController2 and IUnitInfo. Control and user-interface threads.
    int32 getParameterCount() noexcept;
    tresult getParameterInfo(int32 index, ParameterInfo* info) noexcept;
    tresult getParamStringByValue(ParamID id, ParamValue value, TChar* text) noexcept;
    tresult getParamValueByString(ParamID id, TChar* text, ParamValue* value) noexcept;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue value) noexcept;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) noexcept;
    ParamValue getParamNormalized(ParamID id) noexcept;
    tresult setParamNormalized(ParamID id, ParamValue value) noexcept;
    tresult setComponentHandler(IComponentHandler* handler) noexcept;
    IPlugView* createView(FIDString name) noexcept;
    // The view whose window the editor shows, null when none; a view closes the window only while
    // it is this one. User-interface thread.
    std::atomic<const void*>& editorWindowView() noexcept { return _editorWindowView; }
    tresult setKnobMode(KnobMode mode) noexcept;
    tresult getUnitInfo(int32 index, UnitInfo* info) noexcept;
    tresult getProgramListInfo(int32 index, ProgramListInfo* info) noexcept;
    tresult getProgramName(ProgramListID listId, int32 index, TChar* name) noexcept;
    tresult selectUnit(UnitID id) noexcept;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 bus, int32 channel, UnitID* unit) noexcept;

    // The handler held now, to compare with (setComponentHandler) or to look at (tests); it may be
    // released as soon as it is read: calls into it go through HandlerCall.
    IComponentHandler* componentHandler() const noexcept { return _handler.load(std::memory_order_acquire); }
    // The handler for the length of one call into the host, null when there is none: taken and given
    // back under the handler lock, which is never held while the host is called. A handler that the
    // host replaces meanwhile keeps the reference of ours until every call into it has returned, so
    // that the host is asked for no addRef or release while a lock of ours is held. The call is
    // listed from before the handler is taken until after its reference is given back, so that
    // terminate can wait for it. It holds the instance, which a host may let go of inside the call
    // (the instance then goes once the call has ended), except while the instance is being destroyed
    // (the editor ending with the client), when there is nothing left to hold. Never the audio
    // thread.
    class HandlerCall
    {
    public:
        explicit HandlerCall(VST3Client& owner) noexcept;
        ~HandlerCall() noexcept;
        HandlerCall(const HandlerCall&) = delete;
        HandlerCall& operator=(const HandlerCall&) = delete;
        IComponentHandler* handler() const noexcept { return _handler; }

    private:
        VST3Client& _owner;
        HostCallTracker::Call _call;
        bool _held = false;
        IComponentHandler* _handler = nullptr;
    };
    DAW daw() const noexcept { return DAW(_daw.load(std::memory_order_relaxed)); }
    const char* hostName() const noexcept { return _hostName; }
    bool bypassed() const noexcept { return _bypass.load() != 0; }
    int32_t referenceCount() const noexcept { return _refCount.load(); }
    TimeInfo transport() const noexcept { return _transport; }
    // Restart flags waiting to reach the host.
    int32 pendingRestarts() const noexcept { return _restarts.pending(); }
    // For tests: sets the count of preset picks so far, to reach where it turns over.
    void setPresetPickCountForTest(uint64_t picks) noexcept { _presets.setPickCountForTest(picks); }

    static constexpr ParamID kBypassId = 998;
    static constexpr ParamID kPresetId = 999;
    static constexpr ProgramListID kProgramListId = 999;

private:
    struct BusRecord
    {
        bool active;
        SpeakerArrangement arrangement;
        BusInfo info;
    };

    // One table per interface; each forwards to the owner.
    struct ProcessorView final : IAudioProcessor
    {
        VST3Client* self;
        tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
        uint32 NEMRA_VST3_API addRef() override;
        uint32 NEMRA_VST3_API release() override;
        tresult NEMRA_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                  int32 numOuts) override;
        tresult NEMRA_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) override;
        tresult NEMRA_VST3_API canProcessSampleSize(int32 symbolicSampleSize) override;
        uint32 NEMRA_VST3_API getLatencySamples() override;
        tresult NEMRA_VST3_API setupProcessing(ProcessSetup* setup) override;
        tresult NEMRA_VST3_API setProcessing(TBool state) override;
        tresult NEMRA_VST3_API process(ProcessData* data) override;
        uint32 NEMRA_VST3_API getTailSamples() override;
    };

    struct ComponentView final : IComponent
    {
        VST3Client* self;
        tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
        uint32 NEMRA_VST3_API addRef() override;
        uint32 NEMRA_VST3_API release() override;
        tresult NEMRA_VST3_API initialize(FUnknown* context) override;
        tresult NEMRA_VST3_API terminate() override;
        tresult NEMRA_VST3_API getControllerClassId(TUID classId) override;
        tresult NEMRA_VST3_API setIoMode(IoMode mode) override;
        int32 NEMRA_VST3_API getBusCount(MediaType type, BusDirection dir) override;
        tresult NEMRA_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) override;
        tresult NEMRA_VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) override;
        tresult NEMRA_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
        tresult NEMRA_VST3_API setActive(TBool state) override;
        tresult NEMRA_VST3_API setState(IBStream* state) override;
        tresult NEMRA_VST3_API getState(IBStream* state) override;
    };

    struct ControllerView final : IEditController
    {
        VST3Client* self;
        tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
        uint32 NEMRA_VST3_API addRef() override;
        uint32 NEMRA_VST3_API release() override;
        tresult NEMRA_VST3_API initialize(FUnknown* context) override;
        tresult NEMRA_VST3_API terminate() override;
        tresult NEMRA_VST3_API setComponentState(IBStream* state) override;
        tresult NEMRA_VST3_API setState(IBStream* state) override;
        tresult NEMRA_VST3_API getState(IBStream* state) override;
        int32 NEMRA_VST3_API getParameterCount() override;
        tresult NEMRA_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo* info) override;
        tresult NEMRA_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) override;
        tresult NEMRA_VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) override;
        ParamValue NEMRA_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
        ParamValue NEMRA_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
        ParamValue NEMRA_VST3_API getParamNormalized(ParamID id) override;
        tresult NEMRA_VST3_API setParamNormalized(ParamID id, ParamValue value) override;
        tresult NEMRA_VST3_API setComponentHandler(IComponentHandler* handler) override;
        IPlugView* NEMRA_VST3_API createView(FIDString name) override;
    };

    struct Controller2View final : IEditController2
    {
        VST3Client* self;
        tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
        uint32 NEMRA_VST3_API addRef() override;
        uint32 NEMRA_VST3_API release() override;
        tresult NEMRA_VST3_API setKnobMode(KnobMode mode) override;
        tresult NEMRA_VST3_API openHelp(TBool onlyCheck) override;
        tresult NEMRA_VST3_API openAboutBox(TBool onlyCheck) override;
    };

    struct UnitInfoView final : IUnitInfo
    {
        VST3Client* self;
        tresult NEMRA_VST3_API queryInterface(const TUID iid, void** obj) override;
        uint32 NEMRA_VST3_API addRef() override;
        uint32 NEMRA_VST3_API release() override;
        int32 NEMRA_VST3_API getUnitCount() override;
        tresult NEMRA_VST3_API getUnitInfo(int32 unitIndex, UnitInfo* info) override;
        int32 NEMRA_VST3_API getProgramListCount() override;
        tresult NEMRA_VST3_API getProgramListInfo(int32 listIndex, ProgramListInfo* info) override;
        tresult NEMRA_VST3_API getProgramName(ProgramListID listId, int32 programIndex, TChar* name) override;
        tresult NEMRA_VST3_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                              TChar* attributeValue) override;
        tresult NEMRA_VST3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
        tresult NEMRA_VST3_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                                   TChar* name) override;
        UnitID NEMRA_VST3_API getSelectedUnit() override;
        tresult NEMRA_VST3_API selectUnit(UnitID unitId) override;
        tresult NEMRA_VST3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                            UnitID* unitId) override;
        tresult NEMRA_VST3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override;
    };

    // Control thread: the new handler in; the old one out for the caller to release, or null when
    // a call into it is still running (the last one to return releases it).
    IComponentHandler* swapComponentHandler(IComponentHandler* handler) noexcept;
    IComponentHandler* borrowComponentHandler() noexcept;
    void giveBackComponentHandler() noexcept;
    Vec<BusRecord>* busArray(MediaType type, BusDirection dir) noexcept;
    void addBus(Vec<BusRecord>& buses, MediaType type, BusDirection dir, int32 channels, const char* name) noexcept;
    int32 lastPresetIndex() const noexcept { return _lastPresetIndex; }
    bool effectParamId(ParamID id) const noexcept { return id < ParamID(_client->paramCount()); }

    // Audio thread.
    void applyParameterChanges(IParameterChanges* changes) noexcept;
    // The bank's preset for a normalised value of the preset parameter; -1 when the bank is empty.
    int32 presetIndexOf(ParamValue value) const noexcept;
    // Control thread: tells the host that parameter values moved without its asking for each one (a
    // preset change, a loaded state), so that a host keeping its own copy of the values re-reads them.
    // The host hears of it after its call has returned (see DeferredRestart). Never called from the
    // audio thread: a preset change that comes through a parameter queue is also sent by the host to
    // the controller's setParamNormalized, which tells the host then.
    void notifyParamValuesChanged() noexcept;
    // Audio thread: once values moved without the host's asking (a preset change, a loaded state),
    // every parameter's value goes to the host in a block's output parameter changes, which hosts
    // read without any call back into them. Where the restart waits for the host's next read (a Linux
    // host without a run loop), the report waits for it, but for kReportWaitCalls process calls at
    // most: it goes out in the call after those, whether or not the restart has reached the host.
    void reportValuesToHost(IParameterChanges* outputs) noexcept;
    void readEvents(IEventList* events) noexcept;
    void updateTimeInfo(const ProcessContext* context, int32 frames) noexcept;
    void resetClient(float rate, int32 maxFrames, int32 ins, int32 outs) noexcept;
    void growScratch(int32 frames) noexcept;

    ProcessorView _processor;
    ComponentView _component;
    ControllerView _controller;
    Controller2View _controller2;
    UnitInfoView _unitInfo;

    std::atomic<int32_t> _refCount{1};
    Client* _client;
    // Every change of the preset bank: controller picks, the processor's queued changes and their
    // echoes, loaded states.
    PresetSwitch _presets;
    std::atomic<IComponentHandler*> _handler{nullptr};
    // Under the lock: the calls into a handler running now, and the replaced handlers whose
    // references wait for them to return.
    UncheckedMutex _handlerLock;
    int32_t _handlerCalls = 0;
    Vec<IComponentHandler*> _retiredHandlers;
    // Every HandlerCall, from before its handler is taken until after it is given back (never closed:
    // a call once terminate has begun finds no handler).
    HostCallTracker _runningHandlerCalls;
    std::atomic<const void*> _editorWindowView{nullptr};
    VST3HostCommand* _hostCommand = nullptr;
    std::atomic<uint8_t> _resetRequest{1};
    std::atomic<uint8_t> _bypass{0};
    std::atomic<uint8_t> _valuesToReport{0}; // 1: the next process call reports every value
    // Audio thread: the calls a pending report has waited for the restart; at most kReportWaitCalls.
    static constexpr int kReportWaitCalls = 8;
    int _reportWaits = 0;
    int32_t _lastPresetIndex = 0;
    float _rateSeenBySetup;
    std::atomic<float> _sampleRate{44100.0f};
    std::atomic<int32_t> _maxBlock{-1};
    // What the client was last reset with (rate, the host's maximum block, channel counts), and the
    // frames it was reset for, which grow when a host sends a longer block than it announced.
    AppliedSettings _applied;
    int32_t _clientFrames = 0;
    // Channel pointers handed to the client; never fewer than one each, never more than the widest
    // layout: missing inputs read the zero buffer and missing outputs write the discard buffer.
    Buffer<float*> _inputPointers;
    Buffer<float*> _outputPointers;
    std::atomic<int32_t> _daw{0};
    char _hostName[kString128Units];
    TimeInfo _transport;
    Vec<BusRecord> _audioInputs;
    Vec<BusRecord> _audioOutputs;
    Vec<BusRecord> _eventInputs;
    Vec<BusRecord> _eventOutputs;
    // Audio side, as long as the longest block so far: the copies of the inputs, the zero buffer that
    // missing inputs read and the buffer that missing outputs write.
    ChannelScratch _inputScratch;
    ChannelScratch _zeros{1, 0};
    ChannelScratch _discard{1, 0};
    BypassLine _bypassLine;
    IHostApplication* _hostApplication = nullptr;
    DeferredRestart _restarts{this};
};

} // namespace nemra::vst3
