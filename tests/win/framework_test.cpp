// The framework stand-in in-process: start-up order, the hidden windows,
// stored forms and failures while a form is built; and the program's entry,
// run with a main form of the tests' own.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/forms.h"
#include "framework/units.h"
#include "shell/main_form.h"
#include "tests/support/kolvar_path.h"
#include "tests/support/narrow.h"
#include "win32/unique_handle.h"

namespace kolvar::framework {
namespace {

// What a process that ends itself saw, for the test that started it: a death
// test runs its statement in a child process, which runs the test again from
// its start and then the statement. One event a line, in a file the parent
// names in its environment, which the child inherits and finds there.
class EventLog {
 public:
  EventLog() {
    path_ = test::Environment(kVariable);
    if (!path_.empty()) return;  // the child: the parent's log
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp, length) + L"kolvar-events-" +
            std::to_wstring(::GetCurrentProcessId()) + L".txt";
    ::DeleteFileW(path_.c_str());
    ::SetEnvironmentVariableW(kVariable, path_.c_str());
    owner_ = true;
  }
  ~EventLog() {
    if (!owner_) return;
    ::DeleteFileW(path_.c_str());
    ::SetEnvironmentVariableW(kVariable, nullptr);
  }
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Adds an event at once: the process may end with the next call.
  static void Record(const std::string& event) {
    const std::wstring path = test::Environment(kVariable);
    const win32::ScopedFile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                               nullptr, OPEN_ALWAYS, 0, nullptr));
    const std::string line = event + "\n";
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }

  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    const win32::ScopedFile file(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return events;
    std::string text(4096, '\0');
    DWORD read = 0;
    ::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    text.resize(read);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      events.push_back(text.substr(start, end - start));
    }
    return events;
  }

 private:
  static constexpr const wchar_t* kVariable = L"KOLVAR_TEST_EVENTS";
  std::wstring path_;
  bool owner_ = false;
};

// What a creation handler saw while it ran.
struct Observation {
  int calls = 0;
  bool reference_assigned = false;
  bool window_exists = false;
  bool window_visible = true;
  std::u16string caption;
  std::u16string window_text;
  RECT client{};
  RECT frame{};
  HICON small_icon = nullptr;
  HICON big_icon = nullptr;
  TForm* main_form = reinterpret_cast<TForm*>(1);
  bool owned_by_application = false;
  DWORD thread = 0;
};

class TProbeForm : public TForm {
 public:
  using TForm::TForm;
  void FormCreate(TObject* Sender);
  static const TClassInfo ClassInfo;
};
TProbeForm* ProbeForm = nullptr;
Observation seen;

void TProbeForm::FormCreate(TObject* Sender) {
  ++seen.calls;
  seen.reference_assigned = ProbeForm == this && Sender == this;
  seen.window_exists = HandleAllocated() && ::IsWindow(Handle());
  seen.window_visible = ::IsWindowVisible(Handle()) != FALSE;
  seen.caption = Caption();
  wchar_t text[64] = {};
  ::GetWindowTextW(Handle(), text, 64);
  seen.window_text = win32::FromWide(text);
  ::GetClientRect(Handle(), &seen.client);
  ::GetWindowRect(Handle(), &seen.frame);
  seen.small_icon = reinterpret_cast<HICON>(::SendMessageW(Handle(), WM_GETICON, ICON_SMALL, 0));
  seen.big_icon = reinterpret_cast<HICON>(::SendMessageW(Handle(), WM_GETICON, ICON_BIG, 0));
  seen.main_form = Application->MainForm();
  for (TComponent* component : Application->Components()) {
    seen.owned_by_application = seen.owned_by_application || component == this;
  }
  seen.thread = ::GetCurrentThreadId();
}
const TClassInfo TProbeForm::ClassInfo = {"TProbeForm",
                                          {Publish<&TProbeForm::FormCreate>("FormCreate")}};

std::optional<std::string> raised;  // what the failing handler throws

class TFailingForm : public TForm {
 public:
  using TForm::TForm;
  void FormCreate(TObject*) {
    if (raised) throw std::runtime_error(*raised);
    throw EAbort();
  }
  static const TClassInfo ClassInfo;
};
const TClassInfo TFailingForm::ClassInfo = {"TFailingForm",
                                            {Publish<&TFailingForm::FormCreate>("FormCreate")}};

// Forms with no handler of their own; each names its own stored form.
template <const char* kName>
class TPlainForm : public TForm {
 public:
  using TForm::TForm;
  static const TClassInfo ClassInfo;
};
template <const char* kName>
const TClassInfo TPlainForm<kName>::ClassInfo = {kName, {}};

constexpr char kScaled[] = "TScaledForm";
constexpr char kBadProperty[] = "TBadPropertyForm";
constexpr char kBadMethod[] = "TBadMethodForm";
constexpr char kMissing[] = "TMissingForm";

// Each test starts the framework's units and finishes them again.
class Framework : public testing::Test {
 protected:
  void SetUp() override {
    seen = {};
    raised.reset();
    StartUnits();
    ASSERT_NE(Application, nullptr);
  }
  void TearDown() override { FinishUnits(); }
};

TEST_F(Framework, ApplicationObjectIsHiddenAndNamedAfterTheProgram) {
  EXPECT_EQ(Application->Title(), u"framework_tests");
  ASSERT_TRUE(::IsWindow(Application->Handle()));
  EXPECT_FALSE(::IsWindowVisible(Application->Handle()));
  EXPECT_EQ(Application->MainForm(), nullptr);

  Application->SetMainFormOnTaskBar(true);
  const LONG_PTR ex_style = ::GetWindowLongPtrW(Application->Handle(), GWL_EXSTYLE);
  const LONG_PTR style = ::GetWindowLongPtrW(Application->Handle(), GWL_STYLE);
  EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
  EXPECT_FALSE((style & WS_CAPTION) == WS_CAPTION);
  EXPECT_FALSE(::IsWindowVisible(Application->Handle()));
}

TEST_F(Framework, ApplicationObjectInitialisesOleForItsThreadUntilItGoes) {
  // Before Initialize nothing else has joined an apartment: OLE is already
  // initialised only if the application object did it.
  EXPECT_EQ(::OleInitialize(nullptr), S_FALSE);
  ::OleUninitialize();
  FinishUnits();
  EXPECT_EQ(::OleInitialize(nullptr), S_OK) << "the application object uninitialised it";
  ::OleUninitialize();
}

TEST_F(Framework, InitializeRunsTheStartUpHookThatJoinsASingleThreadedApartment) {
  Application->Initialize();
  // Joining again in the same apartment only reports that it was done.
  EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  ::CoUninitialize();
}

TEST_F(Framework, InitializeRunsAHookSetBeforeTheUnitsStarted) {
  FinishUnits();
  static int runs;
  runs = 0;
  InitProc = [] { ++runs; };
  StartUnits();
  Application->Initialize();
  EXPECT_EQ(runs, 1);
  FinishUnits();
  EXPECT_NE(InitProc, nullptr) << "the program's hook is the hook again";
  InitProc();
  EXPECT_EQ(runs, 2);
  InitProc = nullptr;
}

TEST_F(Framework, CreateFormBuildsHiddenThenFiresOnCreateOnce) {
  Application->Initialize();
  Application->SetMainFormOnTaskBar(true);
  Application->CreateForm(ProbeForm);

  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.reference_assigned) << "reference set before construction, Sender is the form";
  EXPECT_TRUE(seen.window_exists);
  EXPECT_FALSE(seen.window_visible);
  EXPECT_EQ(seen.caption, u"Probe \u2013 1");
  EXPECT_EQ(seen.window_text, u"Probe \u2013 1");
  EXPECT_EQ(seen.main_form, nullptr) << "main form only after the handler returned";
  EXPECT_TRUE(seen.owned_by_application);
  EXPECT_EQ(seen.thread, ::GetCurrentThreadId());

  // The stored properties were all applied (client size after any scaling).
  EXPECT_EQ(ProbeForm->Name, "ProbeForm");
  EXPECT_EQ(seen.client.right, ProbeForm->ClientWidth());
  EXPECT_EQ(seen.client.bottom, ProbeForm->ClientHeight());
  EXPECT_EQ(seen.frame.left, 10);
  EXPECT_EQ(seen.frame.top, 20);
  ASSERT_NE(ProbeForm->Icon().Handle(), nullptr);
  EXPECT_EQ(seen.small_icon, ProbeForm->Icon().Handle()) << "the stored icon, at both sizes";
  EXPECT_EQ(seen.big_icon, ProbeForm->Icon().Handle());
  EXPECT_EQ(ProbeForm->Left(), 10);
  EXPECT_EQ(ProbeForm->Top(), 20);
  EXPECT_EQ(ProbeForm->Color(), clBtnFace);
  EXPECT_EQ(ProbeForm->Font().Name(), u"Tahoma");
  EXPECT_EQ(ProbeForm->Font().Style(), static_cast<unsigned>(fsBold));
  EXPECT_EQ(ProbeForm->Font().Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(ProbeForm->PixelsPerInch(), 96);

  EXPECT_EQ(Application->MainForm(), ProbeForm);
  HWND window = ProbeForm->Handle();
  wchar_t window_class[64] = {};
  ::GetClassNameW(window, window_class, 64);
  EXPECT_STREQ(window_class, L"TProbeForm") << "the window class is named after the form's";
  Application->SetShowMainForm(false);
  Application->Run();  // nothing visible: returns at once
  EXPECT_FALSE(::IsWindowVisible(window));

  FinishUnits();
  EXPECT_FALSE(::IsWindow(window)) << "the form goes with the application";
  EXPECT_EQ(Application, nullptr);
}

TEST_F(Framework, TextHeightOnScreenScalesTheForm) {
  TPlainForm<kScaled>* form = nullptr;
  Application->CreateForm(form);
  // Laid out for text 1 pixel high, far below any real screen font.
  ASSERT_GT(form->TextHeight(), 1);
  EXPECT_EQ(form->ClientWidth(), 100 * form->TextHeight());
  EXPECT_EQ(form->ClientHeight(), 50 * form->TextHeight());
  EXPECT_EQ(form->Font().Height(), -11 * form->TextHeight());
}

TEST_F(Framework, AnErrorInOnCreateIsHandledAndStartUpGoesOn) {
  const struct {
    std::optional<std::string> error;
    bool reported;
  } cases[] = {{std::string("disk on fire"), true}, {std::nullopt, false}};
  for (const auto& c : cases) {
    raised = c.error;
    std::string report;
    Application->OnException = [&](TObject*, const std::exception& error) {
      report = error.what();
    };
    TFailingForm* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(report, c.error.value_or("")) << "a silent abort is not reported";
    EXPECT_NE(Application->MainForm(), nullptr);
    Application->SetShowMainForm(false);
    Application->Run();  // returns: no window could ever end the loop
  }
}

// Records its creation, then halts with exit code 7 from its creation
// handler, as Kolvar's main form does with 0; records its destruction.
class THaltingForm : public TForm {
 public:
  using TForm::TForm;
  ~THaltingForm() override {
    // The COM unit, started last, puts the start-up hook back when it finishes.
    EventLog::Record(std::string("form destroyed, COM unit ") +
                     (InitProc == nullptr ? "finished" : "not finished") + ", application window " +
                     (::IsWindow(Application->Handle()) ? "still there" : "gone"));
  }
  void FormCreate(TObject*) {
    EventLog::Record("OnCreate");
    Halt(7);
  }
  static const TClassInfo ClassInfo;
};
const TClassInfo THaltingForm::ClassInfo = {"THaltingForm",
                                            {Publish<&THaltingForm::FormCreate>("FormCreate")}};

// The application window's own procedure, which the test's stands in front of.
WNDPROC application_window_procedure = nullptr;

LRESULT CALLBACK RecordDestruction(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) EventLog::Record("application window destroyed");
  return ::CallWindowProcW(application_window_procedure, window, message, wparam, lparam);
}

// Tests whose statements end their process (gtest's death tests) run first.
using FrameworkDeathTest = Framework;

TEST_F(FrameworkDeathTest, HaltFinishesTheUnitsNewestFirstThenEndsWithItsExitCode) {
  const EventLog log;
  EXPECT_EXIT(
      {
        application_window_procedure = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
            Application->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordDestruction)));
        THaltingForm* form = nullptr;
        Application->CreateForm(form);
      },
      ::testing::ExitedWithCode(7), "");
  // The COM unit finishes first; then the form layer destroys the
  // application's forms; then the control layer the application object with
  // its window.
  EXPECT_EQ(log.Events(), (std::vector<std::string>{
                              "OnCreate",
                              "form destroyed, COM unit finished, application window still there",
                              "application window destroyed",
                          }));
}

template <const char* kName>
void CreatePlainForm() {
  TPlainForm<kName>* form = nullptr;
  Application->CreateForm(form);
}

TEST_F(Framework, UnreadableStoredFormsRaise) {
  const struct {
    const char* what;
    void (*create)();
    bool resource_missing;  // EResNotFound; otherwise EReadError
    const char* message;    // a part of the error's message
  } cases[] = {
      {"no stored form", CreatePlainForm<kMissing>, true, "TMISSINGFORM"},
      {"unknown property", CreatePlainForm<kBadProperty>, false, "Colour"},
      {"unknown event handler", CreatePlainForm<kBadMethod>, false, "OnCreate"},
  };
  for (const auto& c : cases) {
    try {
      c.create();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Exception& error) {
      const bool raised_as_expected = c.resource_missing
                                          ? dynamic_cast<const EResNotFound*>(&error) != nullptr
                                          : dynamic_cast<const EReadError*>(&error) != nullptr;
      EXPECT_TRUE(raised_as_expected) << c.what << ": " << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(Application->MainForm(), nullptr);
}

// Start-up as the program's entry runs it, up to the main form's creation:
// the entry, with a main form whose creation handler records what start-up
// has done by then and ends the process as Kolvar's does.
TEST(ProgramEntryDeathTest, InitializesAndPutsTheMainFormOnTheTaskbarBeforeCreatingIt) {
  const EventLog log;
  EXPECT_EXIT(
      {
        // Set before the units start, as a unit of the program's own would.
        InitProc = [] { EventLog::Record("Initialize"); };
        wWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(log.Events(),
            (std::vector<std::string>{
                "Initialize",
                "OnCreate: Form1 is the form, no main form yet",
                "OnCreate: main form on the taskbar, application window a tool window",
            }));
}

// Set before the entry runs: the main form's creation handler raises, as it
// never does on its own paths.
bool main_form_raises = false;

// What a user would see of the process, for a watcher on another thread than
// the entry's: each message box is recorded with its caption and text, then
// dismissed; any other window found visible is recorded, then closed.
BOOL CALLBACK RecordAndDismiss(HWND window, LPARAM) {
  static std::set<HWND> seen_windows;
  if (!::IsWindowVisible(window) || !seen_windows.insert(window).second) return TRUE;
  wchar_t window_class[64] = {};
  ::GetClassNameW(window, window_class, 64);
  if (std::wstring(window_class) == L"#32770") {  // a dialog: the message box
    wchar_t caption[64] = {};
    wchar_t text[256] = {};
    ::GetWindowTextW(window, caption, 64);
    ::GetDlgItemTextW(window, 0xFFFF, text, 256);  // the message box's text
    EventLog::Record("message box \"" + test::Narrow(caption) + "\": " + test::Narrow(text));
    ::PostMessageW(window, WM_COMMAND, IDOK, 0);
  } else {
    EventLog::Record("window shown: " + test::Narrow(window_class));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// Watches the windows of the entry's thread until the process ends; a process
// still there after a minute is ended with an exit code of its own.
constexpr UINT kStillRunningExitCode = 99;

DWORD WINAPI WatchWindows(LPVOID entry_thread) {
  for (int polls = 0; polls < 6000; ++polls) {
    ::EnumThreadWindows(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(entry_thread)),
                        RecordAndDismiss, 0);
    ::Sleep(10);
  }
  EventLog::Record("still running after a minute");
  ::ExitProcess(kStillRunningExitCode);
}

// An error that escapes the main form's creation handler is the application's
// to report; then the form is not shown and no message loop runs, so the
// process ends as soon as the message is dismissed.
TEST(ProgramEntryDeathTest,
     AnErrorInTheMainFormsCreationIsReportedThenTheProcessEndsShowingNoWindow) {
  const EventLog log;
  EXPECT_EXIT(
      {
        main_form_raises = true;
        const LPVOID entry_thread =
            reinterpret_cast<LPVOID>(static_cast<UINT_PTR>(::GetCurrentThreadId()));
        ::CloseHandle(::CreateThread(nullptr, 0, WatchWindows, entry_thread, 0, nullptr));
        wWinMain(::GetModuleHandleW(nullptr), nullptr, ::GetCommandLineW(), SW_SHOWNORMAL);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(log.Events(),
            (std::vector<std::string>{
                "message box \"framework_tests\": " + std::string(std::bad_alloc().what()),
            }));
}

}  // namespace
}  // namespace kolvar::framework

// The program's main form class, as the entry above knows it, with a creation
// handler that records instead of removing, or raises where a test asks it to.
TForm1* Form1 = nullptr;

const kolvar::framework::TClassInfo TForm1::ClassInfo = {
    "TForm1", {kolvar::framework::Publish<&TForm1::FormCreate>("FormCreate")}};

void TForm1::FormCreate(kolvar::framework::TObject* Sender) {
  using kolvar::framework::Application;
  using kolvar::framework::EventLog;
  if (kolvar::framework::main_form_raises) throw std::bad_alloc();
  EventLog::Record(std::string("OnCreate: ") +
                   (Form1 == this && Sender == this ? "Form1 is the form" : "not Form1") +
                   (Application->MainForm() == nullptr ? ", no main form yet" : ", a main form"));
  // Made while the stored properties were read: with the setting in force
  // then, the form's window has a taskbar button of its own.
  const LONG_PTR form_style = ::GetWindowLongPtrW(Handle(), GWL_EXSTYLE);
  const bool on_taskbar = Application->MainFormOnTaskBar() && (form_style & WS_EX_APPWINDOW) &&
                          ::GetWindow(Handle(), GW_OWNER) == nullptr;
  const bool tool_window =
      (::GetWindowLongPtrW(Application->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
  EventLog::Record(
      std::string("OnCreate: main form ") +
      (on_taskbar ? "on the taskbar" : "owned by the application window") +
      (tool_window ? ", application window a tool window" : ", application window with a button"));
  kolvar::framework::Halt(0);
}
