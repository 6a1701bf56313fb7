"""What the release's read-back checks found: one line per check, and the counts.

Usage: import findings; found = findings.Findings()   (release/check-*.py)
"""


class Findings:
    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def check(self, ok, what, why=""):
        if ok:
            self.passed += 1
            print(f"ok    {what}")
        else:
            self.failed += 1
            print(f"FAIL  {what}" + (f": {why}" if why else ""))
        return ok

    def skip(self, what, why):
        self.skipped += 1
        print(f"skip  {what}: {why}")
