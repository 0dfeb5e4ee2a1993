#pragma once
// Explicit start-up and shutdown of the engine: class registrations, mesh file formats.
// Called once by the program's main and by the test environment; never from static constructors.
void InitEngine();
void DoneEngine();
