// Shell services for tests: records every message and call, and presses Escape at a chosen
// Escape check.
#pragma once
#include <string>
#include <vector>

namespace dwgtest {

struct RecordingShell {
    std::vector<std::string> messages;
    int cancelChecks = 0;
    int blankScreens = 0;
    int escapeAtCheck = 0;   // 1 or 2: Escape is waiting at that check; 0: never
};

// Installs the recording services; the returned record is cleared.
RecordingShell& installRecordingShell();

}  // namespace dwgtest
