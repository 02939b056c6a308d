#pragma once
// The web-page opener that linked labels and the logo call. It is the system's browser (browseNoGC)
// unless replaced: tests put a recorder in its place.

namespace nemra {

using BrowseFunction = void (*)(const char* address) noexcept;

// Opens address through the current opener. User-interface thread.
void widgetBrowse(const char* address) noexcept;

// Replaces the opener and returns the previous one; null puts the system's browser back.
BrowseFunction setBrowseFunction(BrowseFunction opener) noexcept;

} // namespace nemra
