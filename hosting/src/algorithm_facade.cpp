// CAlgorithmModuleFacade and the program's factory of it.
#include "algorithm_facade.h"

#include "tqv_presenter.h"
#include "vkr_presenter.h"

#include <tqv/main_application.h>

#include <new>

// Puts the two presenters in a fixed order, driver attention before driving style, and hands them
// to the common facade base with the window class, window name and window procedure. A presenter
// that cannot be allocated enters the list as null.
CAlgorithmModuleFacade::CAlgorithmModuleFacade()
    : CAlgorithmModuleFacade({new (std::nothrow) CVKRPresenter(), new (std::nothrow) CTQVPresenter()}) {}

CAlgorithmModuleFacade::CAlgorithmModuleFacade(std::vector<CBasePresenter*> presenters)
    : CModuleFacade(L"__ALGORITHMFACADEAPPLICATION_WINDOW_CLASS__", L"ALGORITHMFACADEAPPLICATIONINIT", WndProc,
                    std::move(presenters)) {}

LRESULT CALLBACK CAlgorithmModuleFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
}

// Gives null when the facade object itself cannot be allocated, so the caller has to check the
// result.
CBaseModuleFacade* NewAlgorithmModuleFacade() { return new (std::nothrow) CAlgorithmModuleFacade(); }
