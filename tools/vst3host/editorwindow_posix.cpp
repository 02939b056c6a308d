// Builds without a window back-end: the view is asked, as a Linux host would, and refuses.

#include "editorwindow.h"

namespace vh {

// The view is requested exactly as the Windows build requests it, but it is never attached, so
// open() stays false. The view is still kept so that the destructor releases it.
EditorWindow::EditorWindow(Instance& instance, bool) : _instance(instance)
{
    auto* view = static_cast<PlugView*>(instance.controller->vtbl->createView(instance.controller, "editor"));
    if (view == nullptr)
    {
        _error = "the plug-in has no editor view";
        return;
    }
    _view = view;
    // When the plug-in does accept an X11 window, the error text stays empty, but no window is
    // opened either way.
    if (view->vtbl->isPlatformTypeSupported(view, "X11EmbedWindowID") != result::ok)
        _error = "the plug-in's editor has no window on this system; vst3host edit opens it on Windows only "
                 "(vst3host info and --param reach every parameter)";
}

EditorWindow::~EditorWindow()
{
    if (_view != nullptr)
        _view->vtbl->release(_view);
}

// With no window, the calls for the editor's window, reattaching, pumping messages, sending mouse
// input and capturing do nothing and return null, false or an empty image.
void* EditorWindow::editorWindow() const { return nullptr; }
bool EditorWindow::reattach() { return false; }
void EditorWindow::pump(int) {}
void EditorWindow::mouse(unsigned, int, int, unsigned) {}
std::vector<uint8_t> EditorWindow::capture() { return {}; }

} // namespace vh
