// The show's entry, its activation of script entries and its text output.
#pragma once

#include <cstdint>

// The whole life of the program; ends inside, through ExitToDos.
[[noreturn]] void RunShow();

// Activates the entry at scriptPos; true when the show is to end.
bool StartNextEntry();

// Writes each character before the terminating '$' through the BIOS teletype.
void PrintText(const char* text);

// Puts every piece of the show's state back as it is when the program is
// loaded (tests run the show many times in one process).
void ResetProgramState();
