// The presenter and facade framework every module of TQV_Pelmaris is built
// on. A presenter (derived from CBasePresenter) does a module's work: it
// answers function calls, handles module messages and talks to the message
// registry of the main window. A facade (derived from CBaseModuleFacade)
// owns the presenters of one module, gives them a hidden window on the main
// thread through which module messages reach them, and is the only object
// the application shell talks to.
//
// Threads: facade windows and every module message belong to the main
// thread; Command and HandleFunction run on the caller's thread.
// Subscribe and RegisterAsPublisher block until the main thread handled
// them; Unsubscribe and a posted Publish return at once.
#pragma once

#include <platform/win32.h>
#include <tqv/ids.h>

#include <cstddef>
#include <vector>

// The function-call entry of the program (CMainApplication::CallFunction).
typedef DWORD (*FxCallback)(DWORD functionId, void* parameter);

class IBasePresenter {
 public:
  virtual DWORD Init(HWND facadeWindow) = 0;
  // Data is pointer-sized: it may carry the address of a record.
  virtual DWORD HandleMessage(UINT messageId, LPARAM data) = 0;
  virtual DWORD HandleFunction(DWORD functionId, void* parameter) = 0;
  virtual void SetRegistryWindow(HWND registryWindow) = 0;
  virtual void SetCallback(FxCallback callback) = 0;
  virtual DWORD Configure() = 0;
  virtual void SetOutputWindow(HWND outputWindow) = 0;
  virtual ~IBasePresenter() = default;
  virtual void Deinit() = 0;
};

class CBasePresenter : public IBasePresenter {
 public:
  void SetRegistryWindow(HWND registryWindow) override { m_hRegistryWindow = registryWindow; }
  // A presenter configured without its own Configure fails its configuration.
  DWORD Configure() override { return TM_ERR_GENERIC_ERROR; }
  void SetOutputWindow(HWND) override {}

  // Registry operations through the main window (messages 1125 to 1130).
  [[nodiscard]] DWORD Subscribe(UINT messageId);
  BOOL Unsubscribe(UINT messageId);
  [[nodiscard]] DWORD RegisterAsPublisher(UINT messageId);
  // mode TM_PUBLISH_POST returns at once; TM_PUBLISH_SEND returns when every
  // subscriber handled the message; any other mode sends nothing.
  void Publish(UINT messageId, LPARAM data, DWORD mode);
  void GetFacadeWindowHandle(HWND* facadeWindow) const;

 protected:
  HWND m_hRegistryWindow = nullptr;
  FxCallback m_pfnCallback = nullptr;
  HWND m_hFacadeWindow = nullptr;
};

class CBaseModuleFacade {
 public:
  // Answers the platform's last error when the facade window could not be
  // made; the shell does not look at the answer.
  virtual DWORD Init(HWND mainWindow) = 0;
  virtual void SetCallback(FxCallback callback) = 0;
  virtual DWORD Command(DWORD id, void* parameter) = 0;
  virtual void DestroyPresenters() = 0;
  virtual ~CBaseModuleFacade() = default;

  HWND FacadeWindow() const { return m_hFacadeWindow; }

 protected:
  HWND m_hFacadeWindow = nullptr;
  HWND m_hMainWindow = nullptr;
};

// The facade contract as reusable code: presenter order, Init steps 1 to 6,
// SetCallback, DestroyPresenters, the destructor, and the common window
// procedure whose per-facade differences are the virtual hooks below.
class CModuleFacade : public CBaseModuleFacade {
 public:
  DWORD Init(HWND mainWindow) override;
  void SetCallback(FxCallback callback) override;
  void DestroyPresenters() override;
  // Clears the window's user data before the presenters go, so a module
  // message delivered later finds no facade and touches no presenter.
  ~CModuleFacade() override;

  size_t PresenterCount() const { return m_presenters.size(); }
  CBasePresenter* Presenter(size_t index) const {
    return index < m_presenters.size() ? m_presenters[index] : nullptr;
  }

 protected:
  // The presenters in presenter order; an entry may be null (allocation
  // failed or already destroyed).
  CModuleFacade(LPCWSTR className, LPCWSTR windowName, WNDPROC windowProcedure,
                std::vector<CBasePresenter*> presenters);

  // Step 3 of the window procedure: a module message for the presenter
  // named in the first parameter. Default: hand it over, answer 1174.
  virtual LRESULT OnModuleMessage(CBasePresenter* presenter, UINT message, LPARAM data);
  // Step 4: any other message. Default: the platform's default procedure.
  virtual LRESULT OnOtherMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // The body of every facade window procedure; noFacadeAnswer is what a
  // message answers before the facade is stored in the window, and
  // unknownPresenterAnswer what a module message answers whose first
  // parameter names no presenter of this facade.
  static LRESULT FacadeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                  LRESULT noFacadeAnswer, LRESULT unknownPresenterAnswer = TM_ERR_GENERIC_ERROR);

  // Offers a function call to the presenters in order; passOn2 also passes
  // on 1223. Answers the first final answer, else the last answer.
  DWORD OfferFunction(DWORD id, void* parameter, bool passOn2) const;
  // The algorithm module's command rule: commands 3, 4 and 5 go to every
  // present presenter in order as their module message (zero data), 1174
  // when at least one answered 1174, else 1177; any other identifier is a
  // function offered as OfferFunction does, passing on 1173 and 1223.
  DWORD CommandEveryPresenter(DWORD id, void* parameter) const;
  // The printout module's command rule over its one presenter: commands 3,
  // 4 and 5 become its module message, 1174 when it answered 1174, else
  // 1177 (also without presenter); any other identifier is its function
  // (1173 without presenter).
  DWORD CommandSolePresenter(DWORD id, void* parameter) const;

 private:
  static DWORD WINAPI FacadeThreadProc(LPVOID);

  LPCWSTR m_className;
  LPCWSTR m_windowName;
  WNDPROC m_windowProcedure;
  std::vector<CBasePresenter*> m_presenters;
  DWORD m_threadId = 0;
};

// The presenter message of facade command 3, 4 or 5 (0 for anything else).
UINT PresenterMessageOf(DWORD command);

// WaitForSingleObject for the thread that owns the module windows: while it
// waits it runs the messages other threads send to it (posted ones stay
// queued), so a thread it waits for that is publishing synchronously
// through the main window can finish instead of holding both until the
// time-out.
DWORD WaitServingSentMessages(HANDLE object, DWORD milliseconds);

// True for a handle that names an object: neither null nor the invalid
// handle value. Handles are pointer-sized.
[[nodiscard]] bool IsValidHandle(HANDLE handle);
// The same test for a 32-bit driver channel word (a j1939api handle, the
// first word of a dircan descriptor): neither 0 nor 0xFFFFFFFF.
[[nodiscard]] inline bool IsValidHandle(DWORD channel) { return channel != 0 && channel != 0xFFFFFFFFu; }
