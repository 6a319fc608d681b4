// What the update record tells the user: the notice at start about updates that did not finish,
// and the table of `tindra --history`.
#pragma once

#include <string>
#include <vector>

#include "update/UpdateRecordLines.h"

namespace tindra {

struct Program;

// One information box about every update in the record that started and neither was checked nor
// was refused before a block went out, and that no start has reported yet; then they are marked as
// reported. An update whose drive the scan has listed reporting the revision it was installing is
// told as having taken effect and closed as verified instead. Nothing when there is none, or no
// record. Called by the scan once it has listed the drives, before anything else it shows.
void reportUnfinishedUpdates(Program& program);

// The record as a table, newest last, written to the console; no drive layer is touched.
// Returns the exit status, 0.
int printUpdateHistory(Program& program);

// The table's text.
std::string historyTable(const std::vector<RecordedUpdate>& updates);
// The notice's text for these unfinished updates; those marked in `tookEffect` are told as done.
std::string unfinishedNotice(const std::vector<RecordedUpdate>& updates, const std::vector<bool>& tookEffect = {});

}  // namespace tindra
