#pragma once
// The host tools a build makes, each with the plug-in it loads, for the tests that run them as their
// own processes; the paths come from the test program's definitions (VST3HOST_TOOL and the others).

#include <algorithm>
#include <string>
#include <vector>

namespace toolfamily {

enum ToolBit : unsigned
{
    vst3 = 1,
    vst2 = 2,
    aax = 4,
    au = 8,
    everyTool = 15
};

struct Tool
{
    ToolBit bit;
    const char* name;
    std::string program;
    std::string plugin;
};

inline std::vector<Tool> tools()
{
    std::vector<Tool> out;
#if defined(VST3HOST_TOOL)
    out.push_back({vst3, "vst3host", VST3HOST_TOOL, QUILTRA_VST3_BUNDLE});
#endif
#if defined(VST2HOST_TOOL)
    out.push_back({vst2, "vst2host", VST2HOST_TOOL, QUILTRA_VST2_LIBRARY});
#endif
#if defined(AAXHOST_TOOL)
    out.push_back({aax, "aaxhost", AAXHOST_TOOL, QUILTRA_AAX_BUNDLE});
#endif
#if defined(AUHOST_TOOL)
    out.push_back({au, "auhost", AUHOST_TOOL, QUILTRA_AU_LIBRARY});
#endif
    return out;
}

inline Tool toolOf(ToolBit bit)
{
    const std::vector<Tool> list = tools();
    return *std::find_if(list.begin(), list.end(), [bit](const Tool& t) { return t.bit == bit; });
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace toolfamily
