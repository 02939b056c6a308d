#pragma once
// The plug-in's editor in a window of the host's own, as a host shows it: a top-level window sized by
// the view's getSize, the view attached to it with the platform's window type, the message loop pumped
// by the caller. Windows only: on other builds the window is never open and error() says why.

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace vh {

class EditorWindow
{
public:
    // Creates the "editor" view of an initialised instance and attaches it to a new host window.
    // withParent false attaches it to no window at all (the editor then makes a top-level window).
    explicit EditorWindow(Instance& instance, bool withParent = true);
    // Detaches the view, releases it and destroys the host window.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    bool open() const { return _attached; }
    const std::string& error() const { return _error; }
    int width() const { return _width; }
    int height() const { return _height; }
    PlugView* view() const { return _view; }
    void* hostWindow() const { return _host; }
    // The editor's own window inside the host window (null when none).
    void* editorWindow() const;

    // Detaches and attaches the view again (a host closing and reopening its editor window).
    bool reattach();

    // Runs the message loop for this long.
    void pump(int milliseconds);
    // Sends a mouse message to the editor's window at (x, y) in its client coordinates.
    void mouse(unsigned message, int x, int y, unsigned keyFlags);

    // The host window's client area as shown on the screen, as RGBA rows of width() x height().
    std::vector<uint8_t> capture();

private:
    Instance& _instance;
    PlugView* _view = nullptr;
    void* _host = nullptr;
    bool _attached = false;
    int _width = 0;
    int _height = 0;
    std::string _error;
};

// RGBA rows as PNG file bytes (empty when there is nothing to encode).
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba, int width, int height);
// Writes RGBA rows as a PNG file, safely (a failed write leaves what was there); false with the reason.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& error);

} // namespace vh
