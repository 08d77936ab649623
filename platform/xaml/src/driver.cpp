// The test driver: the control target "xaml" and its C++ form. Each verb
// that touches a page runs on the thread of its host (handed over by
// SendMessage from a helper thread, so a host that never answers fails the
// verb after 10 s instead of blocking the control thread).
#include "runtime.h"

#include <xaml/xr_test.h>

#include <platform/root.h>
#include <platform/sim.h>
#include <platform/winuser.h>

#include <memory>
#include <sstream>

namespace xrt {
namespace {

// A verb waits for the host's thread, which may be busy for seconds (a
// start-up creating its views, under a sanitizer on a loaded machine): the
// bound is host time, whatever the layer's time scale.
constexpr DWORD kVerbTimeoutMs = 20000;
constexpr WPARAM kLeftButton = 1;  // the button state of a press and of a move while pressed

// A custom user control goes by the name its class was registered with, anything else by the
// built-in class name. An id that finds no registered class falls back to the built-in name as
// well. Path segments such as "@Button" compare against this result, so it is part of the path
// syntax.
std::wstring ClassName(Node* n) {
  if (n->cls == ClassId::CustomUserControlBase && n->customClass) {
    if (const ControlClass* cc = ControlById(*n->customClass)) return cc->name;
  }
  return Info(n->cls).name;
}

// Gives the class, then the element's name in quotes if it has one, as in Button "Ok". The error
// texts use it to say which element they mean.
std::wstring Describe(Node* n) {
  std::wstring d = ClassName(n);
  if (!n->name.empty()) d += L" \"" + n->name + L"\"";
  return d;
}

// Reads the stored box as x,y,width,height and does no layout itself, so a caller runs
// EnsureLayout first or prints old numbers.
std::wstring BoxText(Node* n) {
  return FormatNumber(n->boxX) + L"," + FormatNumber(n->boxY) + L"," + FormatNumber(n->boxW) + L"," +
         FormatNumber(n->boxH);
}

// Keeps a text on one line of the answer: a line feed becomes a backslash and an n. Dump writes
// one line per element, which a raw line break would split.
std::wstring OneLine(std::wstring s) {
  std::wstring out;
  for (wchar_t c : s) {
    if (c == L'\n') out += L"\\n";
    else if (c == L'\r') out += L"\\r";
    else out += c;
  }
  return out;
}

// The first word tells success from failure. Hold tests for the prefix "OK", so a change of this
// word must reach that test too.
std::string Ok(const std::wstring& text = {}) { return text.empty() ? "OK" : "OK " + Narrow(text); }
std::string Error(const std::wstring& text) { return "ERROR " + Narrow(text); }

// ---- paths ---------------------------------------------------------------------------------------
void Descendants(Node* n, std::vector<Node*>& out) {
  // An element is listed before its own descendants and before its next sibling. The index of
  // "@Class[n]" counts in this order.
  for (Node* c : LogicalChildren(n)) {
    out.push_back(c);
    Descendants(c, out);
  }
}

// Walks the path one segment at a time, each starting at the element the last one found. "#2" is a
// child by index, "@Class[n]" a descendant by class, and other text a name in scope. An empty path
// gives the root, and empty segments are skipped, so "/#0//#2" equals "#0/#2". On failure the
// result is null and why holds the reason.
Node* Resolve(Node* root, const std::wstring& path, std::wstring& why) {
  Node* at = root;
  std::wstringstream segments(path);
  for (std::wstring seg; std::getline(segments, seg, L'/');) {
    if (seg.empty()) continue;
    if (seg[0] == L'#') {
      double n = -1;
      std::vector<Node*> kids = LogicalChildren(at);
      // The range is checked on the double, before the cast to an index; with three children, 0 to
      // 2 pass.
      if (!ParseNumber(seg.substr(1), n) || n < 0 || n >= static_cast<double>(kids.size())) {
        why = L"no child " + seg + L" of " + Describe(at);
        return nullptr;
      }
      at = kids[static_cast<size_t>(n)];
    } else if (seg[0] == L'@') {
      std::wstring cls = seg.substr(1);
      double n = 0;
      size_t open = cls.find(L'[');
      if (open != std::wstring::npos) {
        // For "@Button[2]" cls is "Button[2]", the bracket is at 6 and the length is 9, so the
        // number is the 9 - 6 - 2 = 1 character from position 7. The closing bracket has to be the
        // last character.
        if (cls.back() != L']' || !ParseNumber(cls.substr(open + 1, cls.size() - open - 2), n) || n < 0) {
          why = L"bad path segment " + seg;
          return nullptr;
        }
        cls = cls.substr(0, open);
      }
      std::vector<Node*> all;
      Descendants(at, all);
      Node* hit = nullptr;
      // Counts down on matching classes only, since the decrement runs after the class test has
      // passed. With [2] the first two matches take it to 0 and the third is the hit; without an
      // index the first match is.
      int left = static_cast<int>(n);
      for (Node* d : all) {
        if (ClassName(d) == cls && left-- == 0) {
          hit = d;
          break;
        }
      }
      if (hit == nullptr) {
        why = L"no " + seg + L" below " + Describe(at);
        return nullptr;
      }
      at = hit;
    } else {
      Node* hit = FindInScope(at, seg);
      // A control's template parts ("VerticalScrollBar") after its own scope.
      if (hit == nullptr && at->Is(ClassId::Control)) {
        // The template has to be built before templateRoot is read, or the parts of a control that
        // has not been shown yet would not be found.
        EnsureTemplate(at);
        if (at->templateRoot) hit = FindInScope(at->templateRoot.get(), seg);
      }
      if (hit == nullptr) {
        why = L"no element named " + seg + L" in " + Describe(at);
        return nullptr;
      }
      at = hit;
    }
  }
  return at;
}

// ---- hosts ------------------------------------------------------------------------------------------
Host* PickHost(const std::wstring& title, std::wstring& why) {
  // A destroyed host can still be in the shared list, so it is filtered out before any choice is
  // made. The caller holds the lock while the list is read.
  std::vector<Host*> live;
  for (Host* h : R().hosts) {
    if (!h->destroyed) live.push_back(h);
  }
  // A title given by the caller has to match exactly, and the first match wins. There is no
  // fallback to another host, so a mistyped title cannot drive the wrong page.
  if (!title.empty()) {
    for (Host* h : live) {
      if (h->title == title) return h;
    }
    why = L"no host titled " + title;
    return nullptr;
  }
  // Without a title the foreground window is preferred, then a topmost one, then the only live
  // host. Several hosts with none of these marks are an error, not a guess.
  HWND fg = GetForegroundWindow();
  for (Host* h : live) {
    if (h->hwnd == fg) return h;
  }
  // Searched from the end of the list, so of several topmost windows the one listed last is taken.
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if (GetWindowLong((*it)->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) return *it;
  }
  if (live.size() == 1) return live[0];
  why = live.empty() ? L"no host" : L"several hosts: name one with host=<title>";
  return nullptr;
}

// ---- verbs ---------------------------------------------------------------------------------------------
struct Request {
  std::string verb;
  std::vector<std::wstring> args;  // words after the verb (host= removed)
  std::wstring rest;               // the text after the first argument (for type, set)
  // The title from a "host=" word; empty leaves the choice to PickHost.
  std::wstring host;
};

// Splits the line at white space: the first word is the verb, and "host=" may stand anywhere after
// it, the last one winning. "click host=Main #0" gives verb click, host Main and the single
// argument "#0".
Request ParseRequest(const std::string& line) {
  Request r;
  std::istringstream in(line);
  in >> r.verb;
  std::string word;
  std::vector<std::string> words;
  while (in >> word) {
    // Tests for a prefix, so a word that merely contains "host=" further in remains an argument.
    if (word.rfind("host=", 0) == 0) r.host = Widen(word.substr(5));
    else words.push_back(word);
  }
  for (const std::string& w : words) r.args.push_back(Widen(w));
  return r;
}

// The words from index `from` on, joined by single spaces.
std::wstring Join(const std::vector<std::wstring>& words, size_t from) {
  std::wstring out;
  for (size_t i = from; i < words.size(); ++i) {
    // The line was already split at white space, so a run of blanks inside a value or typed text
    // comes back as one space.
    if (!out.empty()) out += L' ';
    out += words[i];
  }
  return out;
}

// Writes the element, then its logical children one level deeper, with two spaces of indent per
// level. It reads boxes as they are, and the dump verb lays out the page before calling it.
void Dump(Node* n, int depth, std::wstring& out, Host* host) {
  std::wstring line(static_cast<size_t>(depth) * 2, L' ');
  line += ClassName(n);
  if (!n->name.empty()) line += L" name=" + n->name;
  if (n->Is(ClassId::UIElement)) {
    line += n->GetInt(L"Visibility") == 0 ? L" visible" : L" collapsed";
    line += L" opacity=" + FormatNumber(n->GetDouble(L"Opacity"));
    if (n->Is(ClassId::FrameworkElement)) line += n->GetBool(L"IsEnabled") ? L" enabled" : L" disabled";
    line += L" box=" + BoxText(n);
  }
  std::wstring text;
  if (n->Is(ClassId::TextBlock) || n->Is(ClassId::TextBox)) line += L" text=\"" + OneLine(n->GetString(L"Text")) + L"\"";
  else if (HasTextContent(n, &text)) line += L" text=\"" + OneLine(text) + L"\"";
  // Prints the length of the password, not its characters.
  if (n->Is(ClassId::PasswordBox)) line += L" password=" + std::to_wstring(n->GetString(L"Password").size());
  if (n->Is(ClassId::ToggleButton)) line += n->GetBool(L"IsChecked") ? L" checked" : L" unchecked";
  if (n->Is(ClassId::Image)) {
    Node* src = n->GetObject(L"Source");
    line += L" image=" + (src ? src->GetString(L"UriSource") : std::wstring(L"none"));
    // An image counts as resolved once its source holds a bitmap; one without a source reads
    // "image=none unresolved".
    line += src && src->bitmap ? L" resolved" : L" unresolved";
  }
  if (host != nullptr && host->focused == n) line += L" focused";
  out += line + L"\n";
  for (Node* c : LogicalChildren(n)) Dump(c, depth + 1, out, host);
}

// Lists each visual state group with its current state, such as "Common=Normal Check=none". Groups
// may be attached to the template's root, to the content element or to the element itself, so
// these are looked at in that order.
std::wstring States(Node* n) {
  std::wstring out;
  std::vector<Node*> roots;
  if (n->templateRoot) roots.push_back(n->templateRoot.get());
  if (Node* c = ContentElement(n)) roots.push_back(c);
  roots.push_back(n);
  const PropDef* gp = FindAttached(L"VisualStateManager.VisualStateGroups");
  for (Node* r : roots) {
    const Value* v = r->Local(gp);
    if (v == nullptr || v->kind != Kind::Object) continue;
    for (NodeRef& g : v->obj->items) {
      if (!out.empty()) out += L" ";
      out += g->name + L"=" + (g->currentState ? g->currentState->name : std::wstring(L"none"));
    }
  }
  return out;
}

// The driver's own names (resolved, focused, class, box, states) are tested before the property
// table, so they win over a property of the same name. The rest goes through ReadProperty.
std::string Get(Host* host, Node* n, const std::wstring& prop) {
  if (prop == L"resolved") {
    Node* src = n->Is(ClassId::Image) ? n->GetObject(L"Source") : n->Is(ClassId::BitmapImage) ? n : nullptr;
    // An Image without a source is still an image and answers False; other classes without a
    // source to ask get the error.
    if (src == nullptr && !n->Is(ClassId::Image)) return Error(L"resolved is for images");
    return Ok(src != nullptr && src->bitmap ? L"True" : L"False");
  }
  if (prop == L"focused") return Ok(host->focused == n ? L"True" : L"False");
  if (prop == L"class") return Ok(ClassName(n));
  if (prop == L"box") {
    EnsureLayout(n);
    return Ok(BoxText(n));
  }
  if (prop == L"states") {
    // States looks below templateRoot, so the template is built first.
    EnsureTemplate(n);
    return Ok(States(n));
  }
  std::wstring value, why;
  if (!ReadProperty(n, prop, value, why)) return Error(why);
  return Ok(OneLine(value));
}

// Typed text goes to the end of a password but to the caret of a text box. Both cut it to the room
// that MaxLength leaves; a text box also refuses when it is read-only.
std::string Type(Node* n, const std::wstring& text) {
  if (n->Is(ClassId::PasswordBox)) {
    std::wstring pw = n->GetString(L"Password");
    int max = n->GetInt(L"MaxLength");
    std::wstring add = text;
    // A MaxLength of 0 or less sets no limit. With a limit of 5 and 4 characters present, "xyz"
    // adds only "x". The inner max matters when the present text is already over the limit: a
    // negative count would turn into a huge one and cut nothing.
    if (max > 0) add = add.substr(0, static_cast<size_t>(std::max(0, max - static_cast<int>(pw.size()))));
    SetProperty(n, n->Prop(L"Password"), Value::String(pw + add));
    return Ok();
  }
  if (!n->Is(ClassId::TextBox)) return Error(Describe(n) + L" takes no typing");
  if (n->GetBool(L"IsReadOnly")) return Error(Describe(n) + L" is read-only");
  std::wstring current = n->GetString(L"Text");
  // The stored caret may lie outside the present text, and insert would throw for a position past
  // the end.
  int caret = std::clamp(n->GetInt(L"SelectionStart"), 0, static_cast<int>(current.size()));
  int max = n->GetInt(L"MaxLength");
  std::wstring add = text;
  if (max > 0) add = add.substr(0, static_cast<size_t>(std::max(0, max - static_cast<int>(current.size()))));
  current.insert(static_cast<size_t>(caret), add);
  SetProperty(n, n->Prop(L"Text"), Value::String(current));
  // The caret moves behind what was really inserted, not what was asked for: "abcd" with the caret
  // at 2 and "X" typed becomes "abXcd" with the caret at 3.
  SetProperty(n, n->Prop(L"SelectionStart"), Value::Int(caret + static_cast<int>(add.size())));
  return Ok(OneLine(current));
}

// Where a verb points at `path` (its centre, or `at`) and the host's window;
// with `mustHit`, the point must hit the element (or what lies inside it).
std::string Aim(Host* host, const std::wstring& path, const std::wstring& at, bool mustHit, int* x, int* y,
                HWND* hwnd) {
  // An empty result means success, and x, y and hwnd are then set. The lock ends with this
  // function, so Button and Drag send their mouse messages without holding it.
  Locked guard;
  std::wstring why;
  Node* target = host->root ? Resolve(host->root.get(), path, why) : nullptr;
  if (target == nullptr) return Error(why.empty() ? L"the host has no page" : why);
  EnsureLayout(target);
  // The centre is rounded down: a box at 10,20 of size 101 by 40 gives 60.5,40 and so the point
  // 60,40. A point from the caller is in the coordinates of the page, not relative to the element.
  if (at.empty()) {
    *x = static_cast<int>(std::floor(target->boxX + target->boxW / 2));
    *y = static_cast<int>(std::floor(target->boxY + target->boxH / 2));
  } else {
    double px = 0, py = 0;
    size_t comma = at.find(L',');
    if (comma == std::wstring::npos || !ParseNumber(at.substr(0, comma), px) || !ParseNumber(at.substr(comma + 1), py)) {
      return Error(L"bad point " + at);
    }
    *x = static_cast<int>(px);
    *y = static_cast<int>(py);
  }
  *hwnd = host->hwnd;
  // A release may end away from the element, as after dragging off a button, so it skips the hit
  // test.
  if (!mustHit) return {};
  Node* hit = HitTest(host, *x, *y);
  std::wstring where = std::to_wstring(*x) + L"," + std::to_wstring(*y);
  if (hit == nullptr) return Error(L"nothing to hit at " + where + L" (" + Describe(target) + L")");
  // A hit on a part or child inside the target is accepted. If something else covers the point,
  // such as an open popup, the verb fails and names it instead of clicking the wrong element.
  if (!Within(hit, target)) return Error(L"hit " + Describe(hit) + L" at " + where + L", not " + Describe(target));
  return {};
}

std::wstring At(int x, int y) { return std::to_wstring(x) + L"," + std::to_wstring(y); }

// click, press and release: the left button at the element.
std::string Button(Host* host, const std::string& verb, const std::wstring& path, const std::wstring& at) {
  int x = 0, y = 0;
  HWND hwnd = nullptr;
  std::string failed = Aim(host, path, at, verb != "release", &x, &y, &hwnd);
  if (!failed.empty()) return failed;
  // A click sends both messages, a press only the first and a release only the second. SendMessage
  // returns after the window has handled the message, so the answer follows the handling.
  if (verb != "release") SendMessage(hwnd, WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(x, y));
  if (verb != "press") SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  const wchar_t* done = verb == "click" ? L"clicked at " : verb == "press" ? L"pressed at " : L"released at ";
  return Ok(done + At(x, y));
}

// drag: presses at the element's centre, moves the pointer by dx, dy and
// releases there.
std::string Drag(Host* host, const Request& r) {
  double dx = 0, dy = 0;
  // The count is tested first, as the parsing reads the second and third arguments.
  if (r.args.size() < 3 || !ParseNumber(r.args[1], dx) || !ParseNumber(r.args[2], dy)) {
    return Error(L"drag <path> <dx> <dy>");
  }
  int x = 0, y = 0;
  HWND hwnd = nullptr;
  std::string failed = Aim(host, r.args[0], {}, true, &x, &y, &hwnd);
  if (!failed.empty()) return failed;
  // The distances are cut toward zero, so -2.7 moves by -2. The end point is not hit-tested and
  // may lie outside the element.
  int tx = x + static_cast<int>(dx), ty = y + static_cast<int>(dy);
  SendMessage(hwnd, WM_LBUTTONDOWN, kLeftButton, MAKELPARAM(x, y));
  SendMessage(hwnd, WM_MOUSEMOVE, kLeftButton, MAKELPARAM(tx, ty));
  SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(tx, ty));
  return Ok(L"dragged from " + At(x, y) + L" to " + At(tx, ty));
}

// A relative file name lands below the "xaml" folder of the simulation, not in the current
// directory.
std::filesystem::path RenderTarget(const std::wstring& file) {
  std::filesystem::path p(Narrow(file));
  if (p.is_absolute()) return p;
  return hu::SimFolder("xaml") / p;
}

// One verb on the host's thread.
std::string OnHost(Host* host, const Request& r) {
  // A missing path stays empty and resolves to the root, so a bare "dump" prints the whole page.
  const std::wstring path = r.args.empty() ? std::wstring() : r.args[0];
  // The mouse verbs are handled before the lock is taken below. They lock only while aiming, so
  // the messages they send are not handled under a lock held here.
  if (r.verb == "click" || r.verb == "press" || r.verb == "release") {
    return Button(host, r.verb, path, r.args.size() > 1 ? r.args[1] : std::wstring());
  }
  if (r.verb == "drag") return Drag(host, r);
  Locked guard;
  if (!host->root) return Error(L"the host has no page");
  std::wstring why;
  // Handled ahead of the common path lookup because its first argument is a file; the optional
  // path comes second.
  if (r.verb == "render") {
    if (r.args.empty()) return Error(L"render <file.png> [path]");
    std::wstring sub = r.args.size() > 1 ? r.args[1] : std::wstring();
    Node* n = sub.empty() ? nullptr : Resolve(host->root.get(), sub, why);
    if (!sub.empty() && n == nullptr) return Error(why);
    std::filesystem::path file = RenderTarget(r.args[0]);
    HRESULT hr = RenderPng(host, n, file.string());
    if (FAILED(hr)) return Error(L"cannot write " + Widen(file.string()));
    return "OK " + file.string() + " 800x480";
  }
  Node* n = Resolve(host->root.get(), path, why);
  if (n == nullptr) return Error(why);
  if (r.verb == "find") {
    EnsureLayout(n);
    return Ok(Describe(n) + L" box=" + BoxText(n));
  }
  if (r.verb == "dump") {
    EnsureLayout(n);
    std::wstring out;
    Dump(n, 0, out, host);
    if (!out.empty() && out.back() == L'\n') out.pop_back();
    return "OK\n" + Narrow(out);
  }
  if (r.verb == "get") {
    if (r.args.size() < 2) return Error(L"get <path> <property>");
    return Get(host, n, r.args[1]);
  }
  if (r.verb == "set") {
    if (r.args.size() < 3) return Error(L"set <path> <property> <value>");
    // Everything from the third word on is the value, so it may contain spaces.
    if (!WriteProperty(n, r.args[1], Join(r.args, 2), why)) return Error(why);
    return Ok();
  }
  if (r.verb == "leave") {
    MouseLeave(n);
    return Ok();
  }
  if (r.verb == "type") {
    if (r.args.size() < 2) return Error(L"type <path> <text>");
    return Type(n, Join(r.args, 1));
  }
  if (r.verb == "select") {
    double index = 0;
    if (r.args.size() < 2 || !ParseNumber(r.args[1], index)) return Error(L"select <path> <index>");
    if (!n->Is(ClassId::Selector)) return Error(Describe(n) + L" has no selection");
    int count = static_cast<int>(n->Collection(L"Items")->items.size());
    // -1 stands for no selection; with three items -1, 0, 1 and 2 pass. A fraction is refused
    // here, so the cast below does not change the number.
    if (index < -1 || index >= count || index != std::floor(index)) {
      return Error(L"index " + FormatNumber(index) + L" outside 0.." + std::to_wstring(count - 1));
    }
    SetProperty(n, n->Prop(L"SelectedIndex"), Value::Int(static_cast<int>(index)));
    return Ok();
  }
  if (r.verb == "state") {
    if (r.args.size() < 2) return Error(L"state <path> <state>");
    if (FAILED(GoToState(n, r.args[1]))) return Error(L"no state " + r.args[1] + L" in " + Describe(n));
    return Ok();
  }
  return Error(L"unknown verb " + Widen(r.verb));
}

// hold <path> <ms> [x,y]: a press that lasts ms of layer time; the host's
// thread runs its timers meanwhile.
// Runs one request on the host's thread; false when the host did not
// answer in time. The job may still run after that, when the caller is
// gone: it owns its request, its answer and a reference to the host.
bool RunVerb(Host* host, const Request& r, std::string& answer) {
  host->AddRef();
  // Takes over the reference added above and gives it back when the last copy goes. The job has a
  // copy of its own, so after a timeout that may happen on the host's thread.
  const std::shared_ptr<Host> keep(host, [](Host* h) { h->Release(); });
  const auto request = std::make_shared<const Request>(r);
  const auto result = std::make_shared<std::string>();
  // The job captures its pointers by value. A reference to r or answer would dangle if the job ran
  // after this function had given up and returned.
  if (!RunOnHostThread(host, [keep, request, result]() { *result = OnHost(keep.get(), *request); }, kVerbTimeoutMs)) {
    return false;
  }
  // Read only when the job has finished; after a timeout the host's thread may still be writing
  // it.
  answer = *result;
  return true;
}

// Runs a press and a release as two separate jobs and waits between them on the calling thread, so
// the host's thread is free to handle messages and repeat timers. False means only that the host
// did not answer; bad arguments return true with the error in answer.
bool Hold(Host* host, const Request& r, std::string& answer) {
  double ms = 0;
  if (r.args.size() < 2 || !ParseNumber(r.args[1], ms) || ms < 0 || ms > 600000) {
    answer = Error(L"hold <path> <ms> [x,y] (ms up to 600000)");
    return true;
  }
  Request press = r;
  press.verb = "press";
  // Removes the duration so that the arguments have the form Button reads: "#0 500 10,20" becomes
  // "#0 10,20".
  press.args.erase(press.args.begin() + 1);
  if (!RunVerb(host, press, answer)) return false;
  // A press that failed holds nothing down, so there is no wait and no release.
  if (answer.rfind("OK", 0) != 0) return true;
  Sleep(static_cast<DWORD>(ms));
  Request release = press;
  release.verb = "release";
  if (!RunVerb(host, release, answer)) return false;
  if (answer.rfind("OK", 0) == 0) answer = Ok(L"held " + FormatNumber(ms) + L" ms");
  return true;
}

// Entry point for the control target and for Command. "hosts" and "controls" read the shared lists
// under the lock on the calling thread; other verbs need a host and run on its thread.
std::string Run(const std::string& line) {
  Request r = ParseRequest(line);
  if (r.verb.empty()) return Error(L"no verb");
  if (r.verb == "hosts") {
    Locked guard;
    std::string out = "OK " + std::to_string(R().hosts.size());
    for (Host* h : R().hosts) {
      out += '\n';
      out += Narrow(h->title);
      out += " thread=";
      out += std::to_string(h->threadId);
      // Destroyed is tested first, so IsWindowVisible is not asked about the window of a host that
      // is gone.
      out += h->destroyed ? " destroyed" : IsWindowVisible(h->hwnd) ? " visible" : " hidden";
    }
    return out;
  }
  if (r.verb == "controls") {
    Locked guard;
    std::string out = "OK " + std::to_string(R().controls.size());
    for (const ControlClass& c : R().controls) {
      const IID& g = c.classId;
      char id[48];
      std::snprintf(id, sizeof id, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                    g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      wchar_t module[MAX_PATH] = L"";
      // The address of the create function tells which module provides the control. The buffer
      // starts empty, so a failed lookup leaves no random text.
      GetModuleFileNameW(hu::ModuleOfAddress(reinterpret_cast<const void*>(c.create)), module, MAX_PATH);
      for (const std::string& part : {std::string(id), Narrow(c.name), Narrow(c.xmlns), Narrow(module)}) {
        // The id opens a new line and the other parts follow after a space, which gives one line
        // per control.
        out += part == id ? '\n' : ' ';
        out += part;
      }
    }
    return out;
  }
  Host* host = nullptr;
  {
    Locked guard;
    std::wstring why;
    host = PickHost(r.host, why);
    if (host == nullptr) return Error(why);
    // The reference is taken while the lock still guards the list, so the host outlives the lock.
    // It is released after the verb has run, and each job holds one more of its own.
    host->AddRef();
  }
  std::string answer;
  bool ran = r.verb == "hold" ? Hold(host, r, answer) : RunVerb(host, r, answer);
  host->Release();
  if (!ran) return Error(L"no answer from the host within 20 s");
  return answer;
}

}  // namespace

// ---- generic property access -----------------------------------------------------------------------------
bool ReadProperty(Node* n, std::wstring_view name, std::wstring& out, std::wstring& why) {
  if (name == L"Name") {
    out = n->name;
    return true;
  }
  if (name == L"ActualWidth" || name == L"ActualHeight" || name == L"ActualLeft" || name == L"ActualTop") {
    // Rows and columns have no box, only a measured size. The owner of a definition is its
    // collection and the owner of that is the grid, which is laid out first; a definition outside
    // a grid gives its stored size.
    if (n->Is(ClassId::RowDefinition) || n->Is(ClassId::ColumnDefinition)) {
      if (n->owner != nullptr && n->owner->owner != nullptr) EnsureLayout(n->owner->owner);
      out = FormatNumber(n->actual);
      return true;
    }
    if (!n->Is(ClassId::FrameworkElement)) {
      why = L"no " + std::wstring(name) + L" on " + Info(n->cls).name;
      return false;
    }
    EnsureLayout(n);
    double v = name == L"ActualWidth" ? n->boxW : name == L"ActualHeight" ? n->boxH : name == L"ActualLeft" ? n->boxX : n->boxY;
    out = FormatNumber(v);
    return true;
  }
  const PropDef* p = FindProp(n->cls, name);
  if (p == nullptr) {
    why = L"unknown property " + std::wstring(name) + L" on " + Info(n->cls).name;
    return false;
  }
  // What the layout derives (offsets kept within the content, a viewer's
  // bars, a bar's parts) reads as laid out.
  if (n->Is(ClassId::UIElement)) EnsureLayout(n);
  // A collection reads as its number of entries, taken from whichever container its class fills.
  if (p->collection) {
    Node* c = n->Collection(p->name);
    out = std::to_wstring(c->cls == ClassId::ResourceDictionary ? c->dict.size()
                          : c->cls == ClassId::PointCollection  ? c->points.size()
                                                                : c->items.size());
    return true;
  }
  out = FormatValue(p, n->Get(p));
  return true;
}

bool WriteProperty(Node* n, std::wstring_view name, std::wstring_view text, std::wstring& why) {
  if (name == L"Name") {
    n->name = std::wstring(text);
    Touch();
    return true;
  }
  const PropDef* p = FindProp(n->cls, name);
  // A read-only property gives the same error as one that does not exist.
  if (p == nullptr || p->readOnly) {
    why = L"unknown property " + std::wstring(name) + L" on " + Info(n->cls).name;
    return false;
  }
  Value v;
  if (!ParseValue(p, text, v, why)) return false;
  // Goes through SetChecked so that the other radio buttons of the group are cleared and Checked
  // or Unchecked is raised, as with a click.
  if (p->name == L"IsChecked" && n->Is(ClassId::ToggleButton)) {
    SetChecked(n, v.b, {0, 0});
    return true;
  }
  if (p->name == L"SelectedIndex" && n->Is(ClassId::Selector)) {
    int count = static_cast<int>(n->Collection(L"Items")->items.size());
    if (v.i < -1 || v.i >= count) {
      why = L"index " + std::to_wstring(v.i) + L" outside the items";
      return false;
    }
  }
  if (p->name == L"SelectionStart" && n->Is(ClassId::TextBox)) {
    // An offset outside the text is moved to its nearest end instead of being refused: 9 in a text
    // of 4 characters becomes 4.
    v.i = std::clamp(v.i, 0, static_cast<int>(n->GetString(L"Text").size()));
  }
  if (!SetProperty(n, p, std::move(v))) {
    why = L"the element has a parent already";
    return false;
  }
  return true;
}

void RegisterDriver() {
  // The target hands over verb and arguments apart; they are joined again because Run parses one
  // whole line, the same form that Command takes.
  hu::RegisterControlTarget("xaml", [](const std::string& verb, const std::string& args) {
    return Run(args.empty() ? verb : verb + " " + args);
  });
}

void UnregisterDriver() { hu::UnregisterControlTarget("xaml"); }

}  // namespace xrt

namespace hu::xaml {

std::string Command(const std::string& command) { return xrt::Run(command); }

HRESULT Render(IXRVisualHost* host, const std::filesystem::path& file, const std::wstring& path) {
  auto* h = dynamic_cast<xrt::Host*>(host);
  // The cast gives null for a null host and for another class behind the interface; both are
  // refused.
  if (h == nullptr) return E_INVALIDARG;
  // Starts as a failure, so a path that finds nothing, where the job returns early, is reported as
  // E_FAIL.
  HRESULT hr = E_FAIL;
  bool ran = xrt::RunOnHostThread(
      h,
      [&]() {
        xrt::Locked guard;
        std::wstring why;
        xrt::Node* n = nullptr;
        if (!path.empty()) {
          n = h->root ? xrt::Resolve(h->root.get(), path, why) : nullptr;
          if (n == nullptr) return;
        }
        hr = xrt::RenderPng(h, n, file.string());
      },
      xrt::kVerbTimeoutMs);
  return ran ? hr : E_FAIL;
}

}  // namespace hu::xaml
