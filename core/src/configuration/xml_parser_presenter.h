// The configuration module's parser presenter: restores the remote-
// calibration record and starts the parser thread when the module starts
// (message 1649, on the main thread), keeps the record under its lock for
// functions 49 to 51 (any thread), and serves the configuration functions
// through its model.
//
// The parser thread parses, merges the calibration and reports function 8,
// inside which the shell configures and starts every other module and may
// delete this presenter: the thread touches nothing of it afterwards, and
// nothing here waits for the thread.
#pragma once

#include "xml_parser_model.h"

#include <tqv/framework.h>
#include <tqv/record_files.h>

class XMLParserPresenter : public CBasePresenter {
 public:
  XMLParserPresenter();
  ~XMLParserPresenter() override;
  XMLParserPresenter(const XMLParserPresenter&) = delete;
  XMLParserPresenter& operator=(const XMLParserPresenter&) = delete;

  DWORD Init(HWND facadeWindow) override;
  DWORD HandleMessage(UINT messageId, LPARAM data) override;
  DWORD HandleFunction(DWORD functionId, void* parameter) override;
  void SetCallback(FxCallback callback) override;
  void Deinit() override;

 private:
  DWORD Start();
  static DWORD WINAPI ParserThreadProc(LPVOID presenter);
  DWORD ParseAndMerge(bool* comHeld);
  void MergeCalibration();
  DWORD ResetCalibration();
  DWORD GetCalibration(RemoteCalibrationRecord* record);
  DWORD SetCalibration(RemoteCalibrationRecord* record);

  XMLParserModel* m_model = nullptr;
  RemoteCalibrationRecord m_calibration{};
  CRITICAL_SECTION m_calibrationLock;
  HANDLE m_parserThread = nullptr;  // closed as soon as the thread runs
};
