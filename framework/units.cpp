#include "framework/units.h"

#include <iterator>

#include "framework/forms.h"

namespace kolvar::framework {
namespace {

bool com_initialized = false;

struct Unit {
  void (*initialize)();
  void (*finalize)();
};

const Unit kUnits[] = {
    // Controls: the application object with its hidden window.
    {[] { Application = new TApplication(); },
     [] {
       delete Application;
       Application = nullptr;
     }},
    // Forms: the application's components go before the application.
    {nullptr,
     [] {
       if (Application != nullptr) Application->DestroyComponents();
     }},
    // COM: Initialize's start-up hook joins a single-threaded apartment.
    {[] {
       InitProc = [] {
         com_initialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
       };
     },
     [] {
       if (com_initialized) ::CoUninitialize();
       com_initialized = false;
       InitProc = nullptr;
     }},
};

std::size_t started = 0;

}  // namespace

void StartUnits() {
  for (; started < std::size(kUnits); ++started) {
    if (kUnits[started].initialize != nullptr) kUnits[started].initialize();
  }
}

void FinishUnits() {
  while (started > 0) {
    --started;
    if (kUnits[started].finalize != nullptr) kUnits[started].finalize();
  }
}

void Halt(unsigned exit_code) {
  FinishUnits();
  ::ExitProcess(exit_code);
}

}  // namespace kolvar::framework
