// The machine's event-log policy read from the registry, and a run's event
// written to the Application log.
#pragma once

#include <string_view>

#include "removal/event_log_policy.h"
#include "removal/file_system.h"

namespace kolvar {

// The policy's level, read once: off when the key or value is missing, not
// a REG_DWORD, or cannot be read.
EventLogLevel ReadEventLogPolicy();

// Writes one event from source "Kolvar" to the Application log with `text`
// as its one insertion string (RecordRun has cut it to what the log takes). kErrorSuccess when
// the log took it, else why not.
SystemError ReportRunEvent(const RunEvent& event, std::u16string_view text);

}  // namespace kolvar
