#pragma once
// Image library helpers. Start-up and shutdown are explicit: the program's main and the test
// environment call StaticInitialize / StaticFinalize.
void StaticInitialize();
void StaticFinalize();
