// The start-up sequence, shared by the program and its tests.
#pragma once

// Sets the application title, creates the main window VardelForm (whose creation
// installs the hint handler) and the hidden About box AboutBox.
void StartUp();
// Destroys both windows.
void ShutDown();
