// DRAWPANE, whole drawing: a point in drawing units, shared by the sinks and the geometry of
// the entity kinds.
#pragma once

namespace drawpane::whole {

struct Pt {
    double x = 0, y = 0;
};

}  // namespace drawpane::whole

namespace drawpane {
using whole::Pt;
}  // namespace drawpane
