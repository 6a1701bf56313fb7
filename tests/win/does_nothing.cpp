// A stand-in for Kolvar.exe that leaves every file where it is and exits
// with 0: qualify must fail it.
int wmain() { return 0; }
