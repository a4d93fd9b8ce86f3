// Progress built-ins: the calendar, areas, flags and counters of the game
// state, and the control of script threads.
#include "game/event/event_host.h"

void BuildEventFlag(const qel::Ref&) {}

void BuildNumbers(const qel::Ref& root, const qel::Ref& eventFlag) {
  RegFaction(root, "PowerPoint", 324);
  RegFaction(root, "TrustPoint", 300);
  RegInt(eventFlag, "QuillPoint", 292);
  RegInt(eventFlag, "EvaluationPoint", 296);
}

void BuildRoot(const qel::Ref&) {}
