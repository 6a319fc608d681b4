// Stand-in until the update engine lands: the scan finds nothing and the run does nothing.
#include "update/UpdateEngine.h"

namespace tindra {

void driveScan(Program&) {}
void updateRun(Program&) {}

}  // namespace tindra
