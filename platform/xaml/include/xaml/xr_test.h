// Test driver of the XAML runtime: the verbs of the control target "xaml"
// (`simctl <program> xaml <verb> ...`) as a C++ API, page pictures, and
// the width a text is drawn in.
// Each verb runs on the thread of the host it addresses; calls may come
// from any thread.
//
// Verbs: hosts; controls; find <path>; get <path> <property>;
// set <path> <property> <value>; click <path> [x,y]; press <path> [x,y];
// release <path> [x,y]; hold <path> <ms> [x,y] (a press lasting ms of
// layer time, while the host runs its timers); drag <path> <dx> <dy> (a
// press at the element's centre, one move by dx, dy, the release there);
// leave <path>; type <path> <text>; select <path> <index>;
// state <path> <state>; dump [path]; render <file.png> [path]. Any verb
// takes host=<title> to pick a host; else the foreground host, else a
// topmost one, else the only one. Paths: "/"-separated x:Names (a name
// that is a custom control enters its scope; a name not found there is
// looked for among the parts of the element's template, as
// "list/VerticalScrollBar/VerticalThumb"), "#n" (the n-th child, from 0),
// "@Class[n]" (the n-th descendant of that class, from 0); an empty path
// is the root. `get` reads the page as laid out (a scroll bar's Value,
// Maximum and ViewportSize as its viewer sets them).
#pragma once

#include <xaml/xr.h>

#include <filesystem>
#include <string>

namespace hu::xaml {

// Runs one driver command without the target word ("click Ok"); answers
// "OK ..." or "ERROR ..." as the control socket would.
std::string Command(const std::string& command);

// Lays the host's page out and draws it (or only the subtree at `path`)
// into an 800x480 PNG at `file` (written to a temporary name, then
// renamed). Runs on the host's thread under the application's lock.
HRESULT Render(IXRVisualHost* host, const std::filesystem::path& file, const std::wstring& path = {});

// The width in pixels in which Render draws the text of `element` (a text
// block's text, or a content control's text content) on one line: its
// glyphs' width in the element's font, narrowed to the layout's width for
// the text where the installed font is wider. 0 for an empty text;
// E_INVALIDARG for an element that holds no text. Any thread.
HRESULT DrawnTextWidth(IXRDependencyObject* element, float* width);

}  // namespace hu::xaml
