// Kolvar's main form: never shown; its creation does the program's job.
#pragma once

#include "framework/forms.h"
#include "removal/file_system.h"

class TForm1 : public kolvar::framework::TForm {
 public:
  using TForm::TForm;

  // Removes the file named by argument 1, then ends the process with exit
  // code 0. Never returns.
  void FormCreate(kolvar::framework::TObject* Sender);

  // Removes the file after clearing its read-only bit with ClearReadOnly.
  void DeleteNamedFile(const kolvar::PathText& Path);
  // Takes the read-only bit away; false when an error was raised on the way.
  bool ClearReadOnly(const kolvar::PathText& Path);

  // The class's name, which names its stored form, and its published methods.
  static const kolvar::framework::TClassInfo ClassInfo;
};

extern TForm1* Form1;
