// One recording run at a time. The microphone test and the full-duplex test
// record from wave input device 0 into the same file, and a full-duplex run
// goes on after its button's handler has returned: a run begins only when no
// other is going, whatever path the press came by.
#pragma once

// True when no run was going; the caller's run is going from now on.
bool BeginRecordingRun();
// Ends the run begun last.
void EndRecordingRun();
bool RecordingRunInProgress();
