// CDataAcquisitionFacade: the GPS presenter and the CAN presenter behind
// the facade contract; commands go to the CAN presenter first.
#include <acquisition/data_acquisition_facade.h>

#include <tqv/main_application.h>

#include "presenter_texts.h"

#include <new>

namespace {

UINT PresenterMessage(DWORD command) {
  switch (command) {
    case FX_INT_STARTPRESENTER: return TM_INT_STARTMODULE;
    case FX_INT_STOPPRESENTER: return TM_INT_STOPMODULE;
    case FX_INT_CONFIGUREPRESENTER: return TM_INT_CONFIGUREMODULE;
    default: return 0;
  }
}

}  // namespace

// Presenter order: GPS, then CAN (an allocation failure leaves a gap).
CDataAcquisitionFacade::CDataAcquisitionFacade()
    : CModuleFacade(dacq_texts::kWindowClass, dacq_texts::kWindowName, WndProc,
                    {new (std::nothrow) CGPSPresenter(), new (std::nothrow) CCANPresenter()}) {}

LRESULT CALLBACK CDataAcquisitionFacade::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
}

DWORD CDataAcquisitionFacade::Command(DWORD id, void* parameter) {
  CBasePresenter* gps = Presenter(0);
  CBasePresenter* can = Presenter(1);
  if (const UINT message = PresenterMessage(id)) {
    // The GPS presenter is not asked after a CAN failure.
    if (can == nullptr || can->HandleMessage(message, 0) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
    if (gps == nullptr || gps->HandleMessage(message, 0) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
    return TM_SUCCESS;
  }
  const DWORD answer = can != nullptr ? can->HandleFunction(id, parameter) : TM_NOT_MINE;
  if ((answer == TM_NOT_MINE || answer == TM_NOT_MINE_2) && gps != nullptr) return gps->HandleFunction(id, parameter);
  return answer;
}

CBaseModuleFacade* NewDataAcquisitionFacade() { return new (std::nothrow) CDataAcquisitionFacade(); }
