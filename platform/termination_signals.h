#pragma once
// SIGINT, SIGTERM and SIGHUP for a program with threads it does not all start itself (Qt's):
// held back in every thread, from before the first one starts, and taken by the one thread
// that asks for them through a descriptor, at a moment when it can act on them. A signal that
// struck some other thread midway through a save could otherwise end the program while the
// saving thread still wrote.

namespace szf::termination {

// Call first thing in main, before any thread starts: every later thread inherits the mask.
// A signal ignored at start (nohup) stays ignored and is not held.
void hold();

// A non-blocking descriptor that becomes readable when a held signal is pending; -1 when none
// could be made (the signals then stay held and pending).
int descriptor();

// The held signal pending on `fd`, taken; 0 when none.
int take(int fd);

// Does what the signal would have done had it not been held: normally, ends the process by it.
// A handler installed meanwhile (a save cleaning up what it would leave) runs first.
void actOn(int signal);

}  // namespace szf::termination
