// The framework's units: started in order when the program starts and
// finished in reverse order when it ends.
#pragma once

namespace kolvar::framework {

// Starts every unit not yet started: among them the control layer, which
// creates the application object.
void StartUnits();

// Finishes the started units, newest first: the form layer destroys the
// application's components, then the control layer the application object.
void FinishUnits();

// Ends the process with `exit_code` after finishing every unit.
[[noreturn]] void Halt(unsigned exit_code);

}  // namespace kolvar::framework
