#include "framework/units.h"

#include <iterator>

#include "framework/forms.h"

namespace kolvar::framework {
namespace {

bool com_initialized = false;
// The start-up hook set before the COM unit set its own, run first by it.
void (*earlier_init_proc)() = nullptr;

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
    // COM: Initialize's start-up hook joins a single-threaded apartment. A
    // hook set earlier is kept: it runs first, and is the hook again when
    // the unit finishes.
    {[] {
       earlier_init_proc = InitProc;
       InitProc = [] {
         if (earlier_init_proc != nullptr) earlier_init_proc();
         com_initialized = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
       };
     },
     [] {
       if (com_initialized) ::CoUninitialize();
       com_initialized = false;
       InitProc = earlier_init_proc;
       earlier_init_proc = nullptr;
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
