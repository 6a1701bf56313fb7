// Forms and the application object: a program's windows, all hidden until a
// form is shown, and the order in which a form is built from its stored
// properties and told that it was created.
#pragma once

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/classes.h"
#include "framework/graphics.h"
#include "win32/unique_handle.h"
#include "win32/windows_api.h"

namespace kolvar::framework {

// Errors raised by the framework.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The silent abort: handled like any error, but never reported.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};
class EReadError : public Exception {
 public:
  using Exception::Exception;
};
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

class TApplication;

class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  const TClassInfo& ClassInfo() const { return *class_info_; }

  // The form's window, made (hidden) on first use.
  HWND Handle();
  bool HandleAllocated() const { return handle_.valid(); }

  int Left() const { return left_; }
  int Top() const { return top_; }
  const std::u16string& Caption() const { return caption_; }
  int ClientWidth() const { return client_width_; }
  int ClientHeight() const { return client_height_; }
  TColor Color() const { return color_; }
  TFont& Font() { return font_; }
  TIcon& Icon() { return icon_; }
  int PixelsPerInch() const { return pixels_per_inch_; }
  int TextHeight() const { return text_height_; }

  // The stored properties, set while ReadState reads them, before it makes
  // the window at them.
  void SetLeft(int value) { left_ = value; }
  void SetTop(int value) { top_ = value; }
  void SetCaption(std::u16string value) { caption_ = std::move(value); }
  void SetClientWidth(int value) { client_width_ = value; }
  void SetClientHeight(int value) { client_height_ = value; }
  void SetColor(TColor value) { color_ = value; }
  void SetOldCreateOrder(bool value) { old_create_order_ = value; }
  void SetPixelsPerInch(int value) { pixels_per_inch_ = value; }
  void SetTextHeight(int value) { text_height_ = value; }

  TNotifyEvent OnCreate;

  // Construction, as the application object runs it: read the stored
  // properties of `info`'s class, then fire OnCreate.
  void ReadState(const TClassInfo& info);
  void AfterConstruction();

 private:
  void UpdateIcon();
  void ApplyBounds();
  void ScaleToScreen();
  void DoCreate();

  const TClassInfo* class_info_ = nullptr;
  win32::ScopedWindow handle_;
  int left_ = 0;
  int top_ = 0;
  std::u16string caption_;
  int client_width_ = 0;
  int client_height_ = 0;
  TColor color_ = clBtnFace;
  TFont font_;
  TIcon icon_;
  bool old_create_order_ = false;
  int pixels_per_inch_ = 96;
  int text_height_ = 0;
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Runs the start-up hook (InitProc) that units may install.
  void Initialize();

  // Creates a form of class T: `reference` is set before the form's
  // construction runs; the form is owned by the application and, if it is
  // the first, becomes the main form once it has been created.
  template <typename T>
  void CreateForm(T*& reference);

  // The program's run once its forms are made. Nothing of it is ever shown
  // (forms are made hidden and the entry sets ShowMainForm false), so
  // nothing could end a message loop: none is entered, and Run returns.
  void Run();

  // Reports the error being handled: a message box captioned with Title, or
  // OnException when set. A silent abort is not reported.
  void HandleException(TObject* Sender);

  HWND Handle() const { return handle_.get(); }
  const std::u16string& Title() const { return title_; }
  TForm* MainForm() const { return main_form_; }
  bool MainFormOnTaskBar() const { return main_form_on_taskbar_; }
  void SetMainFormOnTaskBar(bool value);
  bool ShowMainForm() const { return show_main_form_; }
  void SetShowMainForm(bool value) { show_main_form_ = value; }

  std::function<void(TObject* Sender, const std::exception& error)> OnException;

 private:
  bool ole_initialized_ = false;
  std::u16string title_;
  win32::ScopedWindow handle_;
  TForm* main_form_ = nullptr;
  bool main_form_on_taskbar_ = false;
  bool show_main_form_ = true;
};

// The application object, made when the framework's units start.
extern TApplication* Application;

// The start-up hook that Initialize runs. A unit that sets it runs the hook
// it replaced first, so a program may set one of its own before the units
// start.
extern void (*InitProc)();

template <typename T>
void TApplication::CreateForm(T*& reference) {
  // Storage first, so the reference names the form while it is constructed.
  void* storage = ::operator new(sizeof(T));
  reference = static_cast<T*>(storage);
  T* form = nullptr;
  try {
    form = new (storage) T(this);
  } catch (...) {
    reference = nullptr;
    ::operator delete(storage);
    throw;
  }
  form->ReadState(T::ClassInfo);
  form->AfterConstruction();
  if (main_form_ == nullptr) main_form_ = form;
}

}  // namespace kolvar::framework
