// The model of the configuration module's parser presenter: holds the
// presenter's callback and forwards every configuration function to the
// process's one ParserModule, which its constructor creates and publishes.
// The parse runs on the parser thread; the functions on their callers'
// threads once the parse has ended.
#pragma once

#include <tqv/framework.h>
#include <tqv/parser_module.h>

class XMLParserModel {
 public:
  // Creates the process's ParserModule and publishes it; the module lives
  // until the process ends (other modules keep links into its records).
  XMLParserModel();
  XMLParserModel(const XMLParserModel&) = delete;
  XMLParserModel& operator=(const XMLParserModel&) = delete;

  void SetCallback(FxCallback callback) { m_callback = callback; }
  FxCallback Callback() const { return m_callback; }
  ParserModule* Parser() const { return m_parser; }

  // Asks the mission module for the telematic-services flag (function 88)
  // and, when it answers 1174, stores it and parses everything. The answer
  // of function 88 when it failed, else ParseAll's. `comHeld` tells whether
  // the calling thread now owes one CoUninitialize.
  [[nodiscard]] DWORD ParseAll(bool* comHeld);

  // The configuration functions the parser module serves (11 to 48 but
  // 13, 19, 28, 32 to 37 and 46); 1173 for any other identifier.
  [[nodiscard]] DWORD HandleFunction(DWORD functionId, void* parameter);

 private:
  DWORD FillVkrSettings(void* parameter) const;

  FxCallback m_callback = nullptr;
  ParserModule* m_parser;
};
