#include "framework/forms.h"

#include <string>

#include "form_stream/utf8.h"

namespace kolvar::framework {

TApplication* Application = nullptr;
void (*InitProc)() = nullptr;

namespace {

const wchar_t kApplicationClass[] = L"TApplication";

using win32::Wide;

// An error's message, UTF-8 as far as it is well formed.
std::u16string Message(const std::exception& error) {
  std::u16string text;
  DecodeUtf8(error.what(), text);
  return text;
}

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HICON icon) {
  WNDCLASSEXW window_class{};
  if (::GetClassInfoExW(Instance(), name, &window_class)) return;
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = Instance();
  window_class.hIcon = icon;
  // The same icon serves the small size: left empty, it would get a scaled
  // copy made at registration.
  window_class.hIconSm = icon;
  window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.lpszClassName = name;
  ::RegisterClassExW(&window_class);
}

// The height of `font`'s text as the window's device context draws it.
int MeasuredTextHeight(HWND window, HFONT font) {
  const win32::ScopedWindowDC dc(window);
  const win32::ScopedSelectObject selected(dc.get(), font);
  TEXTMETRICW metrics{};
  return ::GetTextMetricsW(dc.get(), &metrics) ? metrics.tmHeight : 0;
}

}  // namespace

// ---- TForm

TForm::TForm(TComponent* AOwner) : TComponent(AOwner) {}

TForm::~TForm() = default;

HWND TForm::Handle() {
  if (!handle_) {
    // The window class is named after the form's class, decoded rather than
    // widened byte by byte, so a name beyond ASCII stays whole.
    std::u16string class_name;
    DecodeUtf8(class_info_ != nullptr ? class_info_->name : "TForm", class_name);
    RegisterWindowClass(Wide(class_name), ::DefWindowProcW, nullptr);
    // On the taskbar by itself when the application says so; otherwise the
    // application's hidden window owns it.
    const bool own_button = Application != nullptr && Application->MainFormOnTaskBar();
    HWND owner = own_button || Application == nullptr ? nullptr : Application->Handle();
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    const DWORD ex_style = own_button ? WS_EX_APPWINDOW : 0;
    // Made at its bounds: each later move is another round of messages.
    RECT frame = {0, 0, client_width_, client_height_};
    ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    handle_.reset(::CreateWindowExW(ex_style, Wide(class_name), Wide(caption_), style, left_, top_,
                                    frame.right - frame.left, frame.bottom - frame.top, owner,
                                    nullptr, Instance(), nullptr));
    if (!handle_) throw Exception("cannot create the window of " + Name);
    UpdateIcon();
  }
  return handle_.get();
}

void TForm::UpdateIcon() {
  if (icon_.Handle() == nullptr) return;
  // Small first: a big icon set on a window without a small one gets a
  // scaled copy made for the small size, which the next call would discard.
  ::SendMessageW(handle_.get(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.Handle()));
  ::SendMessageW(handle_.get(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Handle()));
}

void TForm::ApplyBounds() {
  HWND window = handle_.get();
  RECT frame = {0, 0, client_width_, client_height_};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
  ::SetWindowPos(window, nullptr, left_, top_, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The form was laid out for text `TextHeight` pixels high; where the screen
// draws its font at another height, sizes follow in proportion.
void TForm::ScaleToScreen() {
  if (text_height_ <= 0) return;
  const int measured = MeasuredTextHeight(Handle(), font_.Handle());
  if (measured <= 0 || measured == text_height_) return;
  client_width_ = ::MulDiv(client_width_, measured, text_height_);
  client_height_ = ::MulDiv(client_height_, measured, text_height_);
  font_.SetHeight(::MulDiv(font_.Height(), measured, text_height_));
  text_height_ = measured;
  ApplyBounds();
}

void TForm::AfterConstruction() {
  if (!old_create_order_) DoCreate();
}

void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    if (Application == nullptr) throw;
    Application->HandleException(this);
  }
}

// ---- TApplication

TApplication::TApplication() : TComponent(nullptr) {
  ole_initialized_ = SUCCEEDED(::OleInitialize(nullptr));

  std::u16string file = win32::OwnProgramPath();
  file = file.substr(file.find_last_of(u"\\/") + 1);
  title_ = file.substr(0, file.rfind(u'.'));

  // A shared resource icon: never destroyed.
  RegisterWindowClass(kApplicationClass, ::DefWindowProcW, ::LoadIconW(Instance(), L"MAINICON"));
  handle_.reset(
      ::CreateWindowExW(0, kApplicationClass, Wide(title_),
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                        0, 0, nullptr, nullptr, Instance(), nullptr));
}

TApplication::~TApplication() {
  DestroyComponents();  // forms go before the window that owns theirs
  handle_.reset();
  if (ole_initialized_) ::OleUninitialize();
}

void TApplication::Initialize() {
  if (InitProc != nullptr) InitProc();
}

void TApplication::SetMainFormOnTaskBar(bool value) {
  main_form_on_taskbar_ = value;
  if (!handle_ || main_form_ != nullptr) return;
  // The hidden window no longer stands for the program on the taskbar.
  HWND window = handle_.get();
  LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  LONG_PTR ex_style = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  if (value) {
    style &= ~static_cast<LONG_PTR>(WS_CAPTION);
    ex_style |= WS_EX_TOOLWINDOW;
  } else {
    style |= WS_CAPTION;
    ex_style &= ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW);
  }
  ::SetWindowLongPtrW(window, GWL_STYLE, style);
  ::SetWindowLongPtrW(window, GWL_EXSTYLE, ex_style);
}

void TApplication::Run() {}

void TApplication::HandleException(TObject* Sender) {
  if (!std::current_exception()) return;
  const auto report = [&](const std::exception& error) {
    if (OnException) {
      OnException(Sender, error);
    } else {
      ::MessageBoxW(handle_.get(), Wide(Message(error)), Wide(title_), MB_OK | MB_ICONSTOP);
    }
  };
  try {
    throw;
  } catch (const EAbort&) {
    // Silent by design.
  } catch (const std::exception& error) {
    report(error);
  } catch (...) {
    report(Exception("Unknown error"));
  }
}

}  // namespace kolvar::framework
