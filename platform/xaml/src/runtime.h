// The runtime's process-wide state and the functions its parts share. All
// of the tree is used under the application's lock (Locked); code that
// calls out of the runtime (event handlers, creation functions) first
// lets go of it (Unlocked), so a handler may block on another thread that
// uses the runtime.
#pragma once

#include "node.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace xrt {

// ---- the application's lock --------------------------------------------------------
class AppLock {
 public:
  void lock();
  void unlock();
  // Lets go of every level this thread holds; answers how many.
  int ReleaseAll();
  void Reacquire(int depth);

 private:
  std::recursive_mutex mutex_;
};

AppLock& TheLock();

struct Locked {
  Locked() { TheLock().lock(); }
  ~Locked() { TheLock().unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

struct Unlocked {
  Unlocked() : depth(TheLock().ReleaseAll()) {}
  ~Unlocked() { TheLock().Reacquire(depth); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
  int depth;
};

// ---- process-wide state ---------------------------------------------------------------
struct ControlClass {
  IID classId;
  std::wstring name;
  std::wstring xmlns;
  PFN_CREATE_CONTROL create;
};

struct Runtime {
  std::vector<ControlClass> controls;  // registration order
  std::vector<HMODULE> resourceModules;
  NodeRef resources;                   // the application's dictionary
  std::vector<Host*> hosts;            // creation order
  std::vector<Node*> openPopups;       // opening order (raw; closed or detached ones are skipped)
  uint64_t generation = 1;             // changes whenever anything that lays out changes
};

Runtime& R();
// The application's dictionary (made on first use).
Node* AppResources();
// Something that affects layout or drawing changed.
inline void Touch() { ++R().generation; }

// ---- tree (tree.cpp) ------------------------------------------------------------------
// Makes `child` a logical child of `parent`; a child entering a hosted tree
// gets its Loaded queued. Refuses (false) a child that has a parent.
bool Attach(Node* parent, Node* child);
void Detach(Node* child);
Node* RootOf(Node* n);
Host* HostOf(Node* n);
// Visual parent: a presented content's presenter, a template root's control.
Node* VisualParent(Node* n);
// Logical children (panel children, content, child, items), in order.
std::vector<Node*> LogicalChildren(Node* n);
// What is laid out and drawn inside n, back to front (ZIndex, then order).
std::vector<Node*> VisualChildren(Node* n);
// Depth first in tree order within n's name scope.
Node* FindInScope(Node* start, std::wstring_view name);
// The control whose template holds n, or null.
Node* TemplatedOwner(const Node* n);
// A property holding an element child (Content, Child, a Track's parts).
bool IsElementSlot(const Node* n, const PropDef* p);
// A Track's decrease button, thumb and increase button, those it has.
std::vector<Node*> TrackParts(Node* track);
// The node's element content (Content/Child) or null; its text content.
Node* ContentElement(Node* n);
bool HasTextContent(Node* n, std::wstring* text);
// Visible, hit-test visible and enabled, up to the root.
bool Interactive(Node* n);
bool EffectivelyVisible(Node* n);

// ---- values (values.cpp) ----------------------------------------------------------------
bool ParseNumber(std::wstring_view text, double& out);
bool ParseColor(std::wstring_view text, uint32_t& out);
std::wstring FormatNumber(double v);
std::wstring FormatColor(uint32_t c);
// Converts XAML attribute text for a property; objects (brushes, path
// geometry, point collections, bitmaps) are made here.
bool ParseValue(const PropDef* p, std::wstring_view text, Value& out, std::wstring& why);
// A resource or setter value as the property needs it (texts and numbers
// are converted through their text).
bool ConvertValue(const PropDef* p, const Value& in, Value& out, std::wstring& why);
std::wstring FormatValue(const PropDef* p, const Value& v);
NodeRef ParsePathData(std::wstring_view text, std::wstring& why);
bool NamesEqualNoCase(std::wstring_view a, std::wstring_view b);
std::string Narrow(std::wstring_view text);
std::wstring Widen(std::string_view text);

// ---- parsing (parser.cpp) ----------------------------------------------------------------
// "res:<module>/<type>/<id>", "file:<path>", "string".
std::wstring SourceName(const XRXamlSource* source);
// Parses a document; into = a custom control's base to load into (its
// root UserControl becomes that node). Failures write the debug line.
HRESULT ParseDocument(const XRXamlSource* source, Node* into, NodeRef* root);
// Adds a document's resources to the application's dictionary.
HRESULT LoadDictionary(const XRXamlSource* source);
// Creates a registered control on a new base node (runs its creation
// function without the lock).
HRESULT CreateCustomControl(const ControlClass& cls, NodeRef* base);
const ControlClass* ControlById(const IID& id);

// ---- styles, templates, states (styles.cpp) ---------------------------------------------------
// Instantiates the control's template when it has none yet or it changed.
void EnsureTemplate(Node* control);
// A deep copy of a template part for a control.
NodeRef CloneTree(Node* proto, Node* templatedParent);
HRESULT GoToState(Node* control, std::wstring_view state);
// Moves a templated control to the states its press, enabled and checked
// state call for (states its template lacks are skipped).
void UpdateStates(Node* control);

// ---- layout (layout.cpp) ----------------------------------------------------------------------
constexpr double kScreenW = 800;
constexpr double kScreenH = 480;
// Lays out the tree n belongs to when anything changed since.
void EnsureLayout(Node* n);
// Natural text size: characters x size x 0.55 wide, size x 1.3 per line.
void TextSize(const std::wstring& text, double fontSize, bool wrap, double available, double* w, double* h);

// ---- events and input (events.cpp) ------------------------------------------------------------
// Calls the handlers of n for e (on this thread, without the lock).
void InvokeHandlers(Node* n, EventId e, XRMouseButtonEventArgs& args);
// Raises e on n on its host's thread: now when this is that thread (or n
// has no host), else queued there.
void RaiseOnHostThread(Node* n, EventId e, XRPoint at);
// Sets IsChecked with the radio-group rule and the events.
void SetChecked(Node* n, bool checked, XRPoint at);
Node* HitTest(Host* host, double x, double y);
// n is `ancestor` or lies inside it (visually).
bool Within(Node* n, Node* ancestor);
void MouseDown(Host* host, double x, double y);
void MouseMove(Host* host, double x, double y);
void MouseUp(Host* host, double x, double y);
// The window timer of a held repeat button (on the host's window).
constexpr UINT_PTR kRepeatTimer = 0x58520001;
void RepeatTick(Host* host);
void MouseLeave(Node* n);
// Queues Loaded for a subtree entering a hosted tree.
void QueueLoaded(Node* subtree);
// Raises the queued Loaded events of the host (after a layout pass).
void FlushLoaded(Host* host);

// ---- hosts (host.cpp) ------------------------------------------------------------------------
struct Host final : IXRVisualHost {
  Host();
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetRootElement(IXRFrameworkElement** root) override;
  HRESULT GetContainerHWND(HWND* hwnd) override;
  HRESULT ShowWindow() override;
  HRESULT HideWindow() override;
  HRESULT StartDialog(UINT* exitCode) override;
  HRESULT EndDialog(UINT exitCode) override;
  HRESULT DestroyWindow() override;

  // Runs fn later on the host's thread (the caller holds the lock).
  void Post(std::function<void()> fn);
  void Drain();

  std::atomic<ULONG> refs{1};
  NodeRef root;
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::wstring title;
  PFN_XRHOST_HOOK hook = nullptr;
  void* user = nullptr;
  std::atomic<bool> destroyed{false};
  std::atomic<bool> ending{false};  // read by the dialog loop without the lock
  UINT endCode = 0;
  std::deque<std::function<void()>> pending;  // under the lock
  std::vector<NodeRef> loadQueue;
  Node* focused = nullptr;
  NodeRef pressed;  // the button or thumb pressed and not yet released
  double pointerX = 0, pointerY = 0;  // where the pointer last was
  double dragX = 0, dragY = 0;        // a thumb's press point
  double dragValue = 0;               // its scroll bar's value then

 private:
  ~Host();
};

HRESULT CreateHost(const XRXamlSource* source, const XRWindowCreateParams* params, IXRVisualHost** out);
// Runs a job handed over by another thread (the driver's): on the host's
// thread, waiting at most `ms` of host time; false when it timed out or
// the host went away.
bool RunOnHostThread(Host* host, const std::function<void()>& fn, DWORD ms);

// ---- images (images.cpp) ---------------------------------------------------------------------
struct Bitmap {
  void* surface = nullptr;  // cairo_surface_t*
  int width = 0;
  int height = 0;
  ~Bitmap();
};
// The picture a URI names, or null (see IXRBitmapImage).
std::shared_ptr<Bitmap> ResolveImage(const std::wstring& uri);
std::shared_ptr<Bitmap> DecodePng(const unsigned char* data, size_t size);
bool StrictImages();

// ---- rendering (render.cpp) --------------------------------------------------------------------
HRESULT RenderPng(Host* host, Node* subtree, const std::string& file);
// The width in which Text draws `text` on one line in the font of
// `styleFrom`.
double DrawnTextWidth(Node* styleFrom, const std::wstring& text);
void ReleaseRenderCaches();

// ---- driver (driver.cpp) -------------------------------------------------------------------------
void RegisterDriver();
void UnregisterDriver();

}  // namespace xrt

namespace xrt {
// ---- generic property access (node.cpp) ------------------------------------------------
// Sets a property with everything that goes with it (content parents,
// open popups, image resolution, layout); false when refused (an element
// that has a parent already).
bool SetProperty(Node* n, const PropDef* p, Value v);
// Any property by name as text (also laid-out sizes); false with a reason.
bool ReadProperty(Node* n, std::wstring_view name, std::wstring& out, std::wstring& why);
// Any property from text, as XAML would set it; false with a reason.
bool WriteProperty(Node* n, std::wstring_view name, std::wstring_view text, std::wstring& why);
}  // namespace xrt

namespace xrt {
// ---- transforms (events.cpp) --------------------------------------------------------------
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e, y' = b x + d y + f
  // This one first, then o.
  Affine Then(const Affine& o) const {
    return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d, o.b * c + o.d * d, o.a * e + o.c * f + o.e,
            o.b * e + o.d * f + o.f};
  }
  bool Invert(double x, double y, double& ox, double& oy) const {
    double det = a * d - b * c;
    if (det > -1e-12 && det < 1e-12) return false;
    double tx = x - e, ty = y - f;
    ox = (d * tx - c * ty) / det;
    oy = (-b * tx + a * ty) / det;
    return true;
  }
};
// A transform object's matrix (in its element's own coordinates).
Affine OfTransform(Node* t);
// An element's render transform over host coordinates.
Affine ElementTransform(Node* n);
}  // namespace xrt
