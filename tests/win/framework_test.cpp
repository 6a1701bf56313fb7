// The framework stand-in in-process: start-up order, the hidden windows,
// stored forms and failures while a form is built.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "framework/forms.h"
#include "framework/units.h"

namespace kolvar::framework {
namespace {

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

TEST_F(Framework, InitializeRunsTheStartUpHookThatJoinsASingleThreadedApartment) {
  Application->Initialize();
  // Joining again in the same apartment only reports that it was done.
  EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  ::CoUninitialize();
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
    Application->OnException = [&](TObject*, const std::exception& error) { report = error.what(); };
    TFailingForm* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(report, c.error.value_or("")) << "a silent abort is not reported";
    EXPECT_NE(Application->MainForm(), nullptr);
    Application->SetShowMainForm(false);
    Application->Run();  // returns: no window could ever end the loop
  }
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

}  // namespace
}  // namespace kolvar::framework
