// SPDX-License-Identifier: GPL-3.0-or-later
// The show's entry, its activation of script entries and its text output.
#pragma once

#include <cstdint>

// The whole life of the program; ends inside, through ExitToDos.
[[noreturn]] void RunShow();

// Activates the entry at scriptPos; true when the show is to end.
bool StartNextEntry();

// One display step: the page the entry shows, the wait for the retrace, then
// the entry's fade step. Counts the entry's display steps.
void DisplayFrameStep();

// The entry's fade step, as its mode, rate and place in the script ask.
void FadeInStep();

// True while the first entry of the script is the current one.
bool OnFirstEntry();

// The main loop's ANIM step once the show timer has made a frame due: the
// next frame, unless the entry holds its last one.
void AnimFrameStep();

// Text mode, "Not Enough Free Memory !", exit status 1: a buffer could not
// be allocated.
[[noreturn]] void MemoryFailurePath();

// Writes each character before the terminating '$' through the BIOS teletype.
void PrintText(const char* text);

// Puts every piece of the show's state back as it is when the program is
// loaded (tests run the show many times in one process): every reset the
// show's modules registered (platform/load_values.h).
void ResetProgramState();
