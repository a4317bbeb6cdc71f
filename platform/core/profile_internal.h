// SPDX-License-Identifier: MIT
// Internals of the profile functions, shared with their tests.
#pragma once

#include <chrono>
#include <string>

namespace layer::profile {

// The file that stands for WIN.INI: $QUOLBRIX_WININI when set and not empty,
// else $XDG_CONFIG_HOME/quolbrix/WIN.INI, else ~/.config/quolbrix/WIN.INI.
// Empty when no home folder can be found.
std::string Path();

// Steps of an atomic replace at which a test can make the write fail; Kill
// ends the process once the temporary file is written, as a kill would;
// LockNote fails to name the temporary file in the lock file.
enum class WriteFault { None, CreateTemp, Write, Sync, Rename, Kill, LockNote };
void InjectWriteFault(WriteFault fault);

// How long a write waits for another writer's lock before it fails
// (half a second unless a test sets it).
void SetLockWait(int milliseconds);

// The GUI thread takes its next message: the turn's writes are over, and
// the lock they kept goes (see core::InGuiTurn).
void EndTurn();

// How many times the file has been opened to be read, by reads and writes.
int FileReads();

// How many times a write gave up waiting for another writer's lock.
int LockTimeouts();

// For tests: reads are dated ahead of the clock by this much, so that a file
// just written counts as one that has settled.
void SetReadClockAhead(std::chrono::nanoseconds ahead);

// For tests: timestamps are seen cut to whole steps, as a file system with
// coarse timestamps keeps them (1 ns: as they are).
void SetTimestampStep(std::chrono::nanoseconds step);

}  // namespace layer::profile
