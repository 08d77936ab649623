// The driving-style library's exports as one table of entry points, by
// their names without the "TQV_" prefix. The host binds it to the linked
// library; tools bind it by name to a loaded copy; tests swap entries.
#pragma once

#include <TQV_Pelmaris_DLL.h>

struct TqvEntryPoints {
  int (*GetLastError)(AlgoErrorRecord*);
  int (*GetVersionNumber)();
  int (*GetBuildNumber)();
  int (*GetSizeListVarX_In)();
  int (*GetSizeListVarX_Out_Mission)();
  int (*GetSizeListVarX_Out_Trip)();
  int (*GetSizeListVarX_Out_Global)();
  int (*GetSizeListVarX_Out_EndMission_OFF)();
  int (*GetSizeListVarX_Out_EndMission_Tau)();
  int (*GetSizeListVarX_Parameters)();
  int (*GetSizeListVarX_Tau_Parameters)();
  int (*GetListVarX_In)(int, VarX*);
  int (*GetListVarX_Parameters)(int, VarX*);
  int (*GetListVarX_Tau_Parameters)(int, VarX*);
  int (*Initialize)();
  int (*DeInitialize)();
  int (*Reset)(int, int);
  int (*SetParameters)(int, const VarX*);
  int (*SetParameters_Tau)(int, const VarX*);
  int (*PQM_Set)(int, const double*, int, const double*, int, const double*);
  int (*CCM_Set)(int, const double*, int, const double*);
  int (*GetVarEndMission_OFF)(int, VarX*);
  int (*GetVarEndMission_Tau)(int, VarX*);
  int (*Step)(int, const VarX*, int, VarX*, int, VarX*, int, VarX*);
  int (*GetSizeBuffState)();
  int (*GetState)(unsigned char*, int);
  int (*RestoreState)(unsigned char*, int);
};

// The table of the library linked into the caller (only a caller that
// links it may call this).
inline TqvEntryPoints TqvLinkedEntryPoints() {
  return {TQV_GetLastError,
          TQV_GetVersionNumber,
          TQV_GetBuildNumber,
          TQV_GetSizeListVarX_In,
          TQV_GetSizeListVarX_Out_Mission,
          TQV_GetSizeListVarX_Out_Trip,
          TQV_GetSizeListVarX_Out_Global,
          TQV_GetSizeListVarX_Out_EndMission_OFF,
          TQV_GetSizeListVarX_Out_EndMission_Tau,
          TQV_GetSizeListVarX_Parameters,
          TQV_GetSizeListVarX_Tau_Parameters,
          TQV_GetListVarX_In,
          TQV_GetListVarX_Parameters,
          TQV_GetListVarX_Tau_Parameters,
          TQV_Initialize,
          TQV_DeInitialize,
          TQV_Reset,
          TQV_SetParameters,
          TQV_SetParameters_Tau,
          TQV_PQM_Set,
          TQV_CCM_Set,
          TQV_GetVarEndMission_OFF,
          TQV_GetVarEndMission_Tau,
          TQV_Step,
          TQV_GetSizeBuffState,
          TQV_GetState,
          TQV_RestoreState};
}
