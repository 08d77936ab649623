// The home-screen module's entry object: Startup creates it, initialises
// it with the XAML application and runs it; Run shows the home screen on
// the calling thread, returns when the MMI has closed and then starts the
// update installer. One object per process; main thread only.
#pragma once

#include <platform/win32.h>

struct IXRApplication;

#define LANDING_API __attribute__((visibility("default")))

namespace MMI {

class BaseLogic;
class LandingView;

class LANDING_API LandingApp {
 public:
  static LandingApp& getInstance();
  virtual ~LandingApp();
  LandingApp(const LandingApp& other);
  LandingApp& operator=(const LandingApp& other);

  // Creates the home logic; both arguments are not used. Answers 0.
  long Initialize(IXRApplication* application, HINSTANCE instance);
  // The home screen until it closes, then the launcher; E_FAIL without
  // Initialize.
  long Run();

 private:
  LandingApp();

  BaseLogic* logic = nullptr;
};

}  // namespace MMI
