// What --check and --yes hand back: a report for a person, one JSON document for a script, and the
// exit status.
#pragma once

#include <string>

namespace tindra {

struct Program;

// The name of the JSON document's format; a change a reader could trip over gets a new number.
inline constexpr char ResultSchemaName[] = "tindra-result/1";

// "--version": the program's version and the firmware it carries.
std::string versionText(const Program& program);

// After the check or the unattended run: settles each drive's outcome, writes the report and the
// JSON document and returns the exit status (0 the check ran; else 5, 1 or 0 as the run ended).
int finishUnattendedStart(Program& program);

// Another copy is running: nothing is done, and a script must not take that for success (exit 1).
int refuseBesideRunningCopy(Program& program);

// The JSON document for the exit status `exitStatus`.
std::string resultDocument(const Program& program, int exitStatus);
// The check's report, one paragraph per drive.
std::string checkReport(const Program& program);

}  // namespace tindra
