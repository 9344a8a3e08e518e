// The tool's entry point: prepares the process, refuses to run beside another instance,
// runs one rollback and logs its outcome.
#pragma once

#include "NxOCRollBackCollaborators.h"

// The single-instance guard, a named event whose existence alone tells another run.
inline constexpr const char16_t* kRollbackInstanceEvent = u"9EB45631-3E90-4e77-A88E-E5A7772A3A1A";

// 1 when another instance runs, 0 otherwise (a failed or throwing rollback included).
// The arguments are not read.
int wmain(int argc, char16_t* argv[]);

// The same run with the given collaborators in place of the real ones.
int RunRollbackProcess(const RollbackCollaborators& collaborators);

// One rollback: constructs the run, executes it, logs "Rollback status success",
// "Roll back error: <code>" or, for anything thrown, "Roll back EXCEPTION". Never throws.
void callRollBack();
void callRollBack(const RollbackCollaborators& collaborators);
