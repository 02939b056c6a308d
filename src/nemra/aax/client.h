#pragma once
// AAXClient: the effect-parameters object of one AAX plug-in instance. It owns the instance's
// framework client, maps the host's text parameter identifiers to the framework's indices (with a
// master bypass of its own at AAX index 0), stores and restores the state chunk, carries automation
// both ways, and holds what the render procedure needs.

#include <atomic>
#include <cstdint>

#include "nemra/aax/aax.h"
#include "nemra/aax/aax_effectparameters.h"
#include "nemra/client/audiopath.h"
#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/core/vec.h"

namespace nemra::aax {

class AAXClient;

inline constexpr const char* kMasterBypassID = "MasterBypassID";
inline constexpr const char* kMasterBypassName = "Master Bypass";
inline constexpr uint32_t kChunkID = fourCharCode("Nemr");
// The render's working block: the client is reset for it, so that its slices fit the output buffers.
inline constexpr int kRenderBlock = 1024;
// Steps announced for a continuous parameter.
inline constexpr int32_t kContinuousSteps = 2048;

// The framework index a host identifier names: the decimal text of an index below count (leading
// white space and a plus sign allowed, nothing after the digits). False for anything else.
bool parseParameterID(const char* id, int count, int& index) noexcept;

// What the framework asks of the host, through the automation delegate.
class AAXHostCommand final : public IHostCommand
{
public:
    explicit AAXHostCommand(AAXClient* owner) noexcept : _owner(owner) {}
    // The thread that edits the parameter (the editor's).
    void beginParamEdit(int paramIndex) noexcept override;
    void paramAutomate(int paramIndex, float normalizedValue) noexcept override;
    void endParamEdit(int paramIndex) noexcept override;
    bool requestResize(int width, int height) noexcept override;
    DAW getDAW() noexcept override;

private:
    AAXClient* _owner;
};

// Counts every value a parameter is given, for the host's change poll.
class AAXParameterListener final : public IParameterListener
{
public:
    explicit AAXParameterListener(AAXClient* owner) noexcept : _owner(owner) {}
    void onParameterChanged(Parameter* sender) noexcept override;
    void onBeginParameterEdit(Parameter*) noexcept override {}
    void onEndParameterEdit(Parameter*) noexcept override {}

private:
    AAXClient* _owner;
};

class AAXClient final : public AAX_CEffectParameters
{
public:
    // Takes ownership of the client. Reference count 0.
    explicit AAXClient(Client* client) noexcept;
    ~AAXClient() noexcept override;

    ACFRESULT InternalQueryInterface(const acfIID& iid, void** out) noexcept override;

    AAX_Result GetNumberOfParameters(int32_t* count) noexcept override;
    AAX_Result GetMasterBypassParameter(AAX_IString* id) noexcept override;
    AAX_Result GetParameterIsAutomatable(AAX_CParamID id, AAX_CBoolean* automatable) noexcept override;
    AAX_Result GetParameterNumberOfSteps(AAX_CParamID id, int32_t* steps) noexcept override;
    AAX_Result GetParameterName(AAX_CParamID id, AAX_IString* name) noexcept override;
    AAX_Result GetParameterNameOfLength(AAX_CParamID id, AAX_IString* name, int32_t length) noexcept override;
    AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID id, double* value) noexcept override;
    AAX_Result SetParameterDefaultNormalizedValue(AAX_CParamID id, double value) noexcept override;
    AAX_Result GetParameterType(AAX_CParamID id, int32_t* type) noexcept override;
    AAX_Result GetParameterOrientation(AAX_CParamID id, int32_t* orientation) noexcept override;
    AAX_Result GetParameter(AAX_CParamID id, void** parameter) noexcept override;
    AAX_Result GetParameterIndex(AAX_CParamID id, int32_t* index) noexcept override;
    AAX_Result GetParameterIDFromIndex(int32_t index, AAX_IString* id) noexcept override;
    AAX_Result GetParameterValueInfo(AAX_CParamID id, int32_t selector, int32_t* value) noexcept override;
    AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_IString* text) noexcept override;
    AAX_Result GetParameterStringFromValue(AAX_CParamID id, double value, AAX_IString* text, int32_t maxLength) noexcept override;
    AAX_Result GetParameterValueString(AAX_CParamID id, AAX_IString* text, int32_t maxLength) noexcept override;
    AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) noexcept override;
    AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value) noexcept override;
    AAX_Result SetParameterNormalizedRelative(AAX_CParamID id, double delta) noexcept override;
    AAX_Result TouchParameter(AAX_CParamID id) noexcept override;
    AAX_Result ReleaseParameter(AAX_CParamID id) noexcept override;
    AAX_Result UpdateParameterTouch(AAX_CParamID id, AAX_CBoolean touched) noexcept override;
    AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, int32_t cause) noexcept override;
    AAX_Result UpdateParameterNormalizedRelative(AAX_CParamID id, double delta) noexcept override;
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) noexcept override;
    AAX_Result GetNumberOfChunks(int32_t* count) noexcept override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) noexcept override;
    AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* size) noexcept override;
    AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunkHeader* chunk) noexcept override;
    AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunkHeader* chunk) noexcept override;
    AAX_Result CompareActiveChunk(const AAX_SPlugInChunkHeader* chunk, AAX_CBoolean* equal) noexcept override;
    AAX_Result GetNumberOfChanges(int32_t* changes) noexcept override;
    Client* getClient() noexcept override { return _client; }

    AAX_Result EffectInit() noexcept override;
    AAX_Result EffectUninit() noexcept override;

    // Audio thread: one block of this instance.
    void renderAudio(const AAXRenderContext* context) noexcept;

    // For the host command.
    AAX_VAutomationDelegate* delegate() const noexcept { return automationDelegate(); }
    void countChange() noexcept { _changeCount.fetch_add(1, std::memory_order_acq_rel); }
    bool bypassed() const noexcept { return _bypassed.load(std::memory_order_relaxed) != 0; }

private:
    // The framework parameter an identifier names, or null (the bypass identifier included).
    Parameter* parameterFor(AAX_CParamID id) const noexcept;
    // The opening of every entry that takes a parameter identifier: the master bypass goes to
    // onBypass(), an effect parameter to onParameter(Parameter&), and any other identifier gives
    // AAX_ERROR_INVALID_PARAMETER_ID. Each branch returns the entry's result.
    template <class OnBypass, class OnParameter>
    AAX_Result forParameter(AAX_CParamID id, OnBypass onBypass, OnParameter onParameter) const noexcept;
    void setBypass(bool on) noexcept { _bypassed.exchange(on ? 1 : 0, std::memory_order_acq_rel); }

    // One render's slices: the host's inputs in, the effect's output through the output buffers
    // (the host may hand the same memory for both), the bypass line around it.
    class RenderStage final : public ISliceStage
    {
    public:
        RenderStage(AAXClient& owner, const AAXRenderContext& context, int inputs, int outputs, int hostOutputs,
                    bool bypassed) noexcept
            : _owner(owner), _context(context), _inputs(inputs), _outputs(outputs), _hostOutputs(hostOutputs),
              _bypassed(bypassed)
        {
        }
        void beginSlice(float** inputs, float** outputs, int offset, int frames) noexcept override;
        void endSlice(float** outputs, int offset, int frames) noexcept override;

    private:
        AAXClient& _owner;
        const AAXRenderContext& _context;
        int _inputs, _outputs, _hostOutputs;
        bool _bypassed;
    };

    Client* _client;
    AAXHostCommand* _hostCommand;
    std::atomic<uint32_t> _changeCount{0};
    AAXParameterListener* _parameterListener;
    Vec<float*> _inputPointers;
    Vec<float*> _outputPointers;
    ChannelScratch _outputBuffers;
    BypassLine _bypassLine;
    std::atomic<uint8_t> _bypassed{0};
    std::atomic<uint8_t> _resetRequested{0};
    AppliedSettings _applied; // audio thread
};

// The native process procedure of every component: renders each instance of the context array whose
// private data is set. Audio thread.
void aaxRenderProc(AAXRenderContext* const* first, const void* end);

} // namespace nemra::aax
