#pragma once

namespace ovra::test {

// For a test that needs a process no earlier test ran in: one that changes what
// every thread may do (earlier tests leave pool threads behind, and a thread
// keeps the capabilities and priority it was made with), or that reads what the
// process reads once (the symbols' artwork). Such a test begins with
//
//     if (!test::runsAlone()) return test::runAlone();
//
// and the rest of it runs in a new start of this program, with this test alone.

// Whether this process is the one runAlone() started.
bool runsAlone();

// Runs the current test again in a new start of this program, alone, waits for
// it, and fails here unless it passed there without being skipped.
void runAlone();

} // namespace ovra::test
