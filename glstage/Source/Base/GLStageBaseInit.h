#pragma once
// Start-up and shutdown of the engine's core units: the class registrations of lists,
// coordinates and colours. InitEngine runs them; programs and suites of the core alone call
// these directly. Counted: only the first start and the last shutdown act.
void InitEngineBase();
void DoneEngineBase();
