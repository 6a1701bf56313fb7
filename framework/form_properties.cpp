// Building a form from its stored properties: the stream is the raw-data
// resource named after the form's class, and its properties are applied in
// the order they are stored.
#include <algorithm>
#include <cctype>

#include "form_stream/form_stream.h"
#include "framework/forms.h"

namespace kolvar::framework {
namespace {

using form_stream::Property;
using form_stream::Value;

// Never returns, so callers can end in it without a return statement and use a pointer after
// testing it for null.
[[noreturn]] void Invalid(const TForm& form, const std::string& property) {
  throw EReadError("Error reading " + form.Name + "." + property + ": Invalid property value");
}

int Integer(const TForm& form, const Property& p) {
  if (const auto* value = std::get_if<std::int32_t>(&p.value)) return *value;
  Invalid(form, p.name);
}

std::u16string Text(const TForm& form, const Property& p) {
  if (const auto* value = std::get_if<std::u16string>(&p.value)) return *value;
  Invalid(form, p.name);
}

// An integer, or an identifier from `lookup`'s table.
template <typename Lookup>
int IntegerOrIdent(const TForm& form, const Property& p, Lookup lookup) {
  // An identifier that the table lacks is an error at once; a value of another type has to be an
  // integer.
  if (const auto* ident = std::get_if<form_stream::Ident>(&p.value)) {
    if (const auto found = lookup(ident->name)) return *found;
    Invalid(form, p.name);
  }
  return Integer(form, p);
}

using Setter = void (*)(TForm&, const Property&);

struct PropertySetter {
  const char* name;
  Setter set;
};

// Names are matched whole, dots included, so "Font.Color" is one entry and is not split at the
// dot. Each setter checks the type of the value before it changes the form.
const PropertySetter kSetters[] = {
    {"Left", [](TForm& f, const Property& p) { f.SetLeft(Integer(f, p)); }},
    {"Top", [](TForm& f, const Property& p) { f.SetTop(Integer(f, p)); }},
    {"Caption", [](TForm& f, const Property& p) { f.SetCaption(Text(f, p)); }},
    {"ClientHeight", [](TForm& f, const Property& p) { f.SetClientHeight(Integer(f, p)); }},
    {"ClientWidth", [](TForm& f, const Property& p) { f.SetClientWidth(Integer(f, p)); }},
    {"Color",
     [](TForm& f, const Property& p) { f.SetColor(IntegerOrIdent(f, p, ColorFromIdent)); }},
    {"Font.Charset",
     [](TForm& f, const Property& p) {
       f.Font().SetCharset(IntegerOrIdent(f, p, CharsetFromIdent));
     }},
    {"Font.Color",
     [](TForm& f, const Property& p) { f.Font().SetColor(IntegerOrIdent(f, p, ColorFromIdent)); }},
    {"Font.Height", [](TForm& f, const Property& p) { f.Font().SetHeight(Integer(f, p)); }},
    {"Font.Name", [](TForm& f, const Property& p) { f.Font().SetName(Text(f, p)); }},
    {"Font.Style",
     [](TForm& f, const Property& p) {
       const auto* set = std::get_if<form_stream::Set>(&p.value);
       if (set == nullptr) Invalid(f, p.name);
       // The bits are gathered first and set once, so an unknown member leaves the font's style as
       // it was. An empty set gives 0, and a repeated member adds nothing.
       unsigned style = 0;
       for (const std::string& member : set->members) {
         const auto bit = FontStyleFromIdent(member);
         if (!bit) Invalid(f, p.name);
         style |= *bit;
       }
       f.Font().SetStyle(style);
     }},
    {"Icon.Data",
     [](TForm& f, const Property& p) {
       const auto* data = std::get_if<form_stream::Binary>(&p.value);
       // The null test has to come first, because the load reads through `data`.
       if (data == nullptr || !f.Icon().LoadFromIconFile(data->bytes)) Invalid(f, p.name);
     }},
    {"OldCreateOrder",
     [](TForm& f, const Property& p) {
       const auto* value = std::get_if<bool>(&p.value);
       if (value == nullptr) Invalid(f, p.name);
       f.SetOldCreateOrder(*value);
     }},
    {"OnCreate",
     [](TForm& f, const Property& p) {
       const auto* ident = std::get_if<form_stream::Ident>(&p.value);
       const TPublishedMethod* method =
           ident != nullptr ? f.ClassInfo().MethodAddress(ident->name) : nullptr;
       if (method == nullptr) Invalid(f, p.name);
       // The handler keeps a pointer into the class's `methods`, so that table must stay unchanged
       // for as long as the event can fire. The form is captured by reference and passed as both
       // the object and the target of the call.
       f.OnCreate = [&f, method](TObject* sender) { method->invoke(&f, sender); };
     }},
    {"PixelsPerInch", [](TForm& f, const Property& p) { f.SetPixelsPerInch(Integer(f, p)); }},
    {"TextHeight", [](TForm& f, const Property& p) { f.SetTextHeight(Integer(f, p)); }},
};

void ApplyProperty(TForm& form, const Property& property) {
  for (const PropertySetter& setter : kSetters) {
    // The first entry with the name ends the search; a name that no entry has falls through to the
    // exception.
    if (property.name == setter.name) return setter.set(form, property);
  }
  throw EReadError("Error reading " + form.Name + "." + property.name + ": Property " +
                   property.name + " does not exist");
}

}  // namespace

// Failures are thrown, and properties applied before the failing one stay applied. The stream is
// checked as a whole, class name and children included, before the form's name or properties are
// touched.
void TForm::ReadState(const TClassInfo& info) {
  // Set before any property is applied, because the OnCreate setter asks the form for its class
  // info.
  class_info_ = &info;
  std::string resource_name = info.name;
  // Only the copy is changed: "TForm1" is looked up as "TFORM1", while the stored class name is
  // compared with info.name in its own case.
  std::transform(resource_name.begin(), resource_name.end(), resource_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

  // A null name means the executable of the process, so the form resource must be linked into that
  // and not into a DLL.
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceA(module, resource_name.c_str(), RT_RCDATA);
  // Each step passes a null along, so the single test of `data` covers all three calls. The bytes
  // belong to the loaded module and are not freed here.
  HGLOBAL loaded = resource != nullptr ? ::LoadResource(module, resource) : nullptr;
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) throw EResNotFound("Resource " + resource_name + " not found");

  const form_stream::ReadResult stream = form_stream::ReadFormStream(
      static_cast<const std::uint8_t*>(data), ::SizeofResource(module, resource));
  if (!stream.form) throw EReadError(resource_name + ": " + stream.error);
  if (stream.form->class_name != info.name) {
    throw EReadError(resource_name + ": stored class " + stream.form->class_name + " is not " +
                     info.name);
  }
  if (!stream.form->children.empty()) throw EReadError(resource_name + ": unknown child objects");

  // Set before the loop, because the messages thrown by the setters include it.
  Name = stream.form->object_name;
  for (const Property& property : stream.form->properties) ApplyProperty(*this, property);
  // The window, hidden, at the stored bounds: the text is measured in it,
  // and the creation handler finds it made.
  Handle();
  ScaleToScreen();
  // Forms of the older kind are told of their creation during construction.
  if (old_create_order_) DoCreate();
}

}  // namespace kolvar::framework
