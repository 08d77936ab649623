/*
 * Stands in for the data acquisition by passing commands on to two scripted presenters. Module
 * commands go to both in a fixed order, while functions go to the second one asked only if the
 * first declines them.
 */
#include "scripted_data_acquisition.h"

#include <placeholders.h>

#include <new>

namespace tqvtest {
namespace {

class CScriptedDataAcquisitionFacade : public CPlaceholderFacade {
 public:
  CScriptedDataAcquisitionFacade()
      : CPlaceholderFacade("CDataAcquisitionFacade", L"__DATAACQUISITIONFACADEAPPLICATION_WINDOW_CLASS__",
                           L"DATAACQUISITIONFACADEAPPLICATIONINIT", WndProc, {"CGPSPresenter", "CCANPresenter"}) {}

  DWORD Command(DWORD id, void* parameter) override {
    CBasePresenter* gps = At(0);
    CBasePresenter* can = At(1);
    if (const UINT message = PresenterMessageOf(id)) {
      // A missing presenter makes Send fail, so without CAN the whole command fails and GPS hears
      // nothing.
      if (Send(can, message) != TM_SUCCESS) return TM_ERR_GENERIC_ERROR;
      return Send(gps, message) == TM_SUCCESS ? TM_SUCCESS : TM_ERR_GENERIC_ERROR;
    }
    // For functions a missing CAN presenter counts as "not mine", so GPS is still asked. Any other
    // CAN answer, errors included, is final.
    const DWORD answer = can != nullptr ? can->HandleFunction(id, parameter) : TM_NOT_MINE;
    if ((answer == TM_NOT_MINE || answer == TM_NOT_MINE_2) && gps != nullptr) return gps->HandleFunction(id, parameter);
    return answer;
  }

 private:
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FacadeWindowProc(window, message, wParam, lParam, TM_SUCCESS);
  }
};

}  // namespace

CBaseModuleFacade* NewScriptedDataAcquisitionFacade() {
  return new (std::nothrow) CScriptedDataAcquisitionFacade();
}

}  // namespace tqvtest
