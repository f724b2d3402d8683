#pragma once

class TfMain;

// Hooks for the whole-program benchmarks (scripts/bench.sh). They do nothing
// unless their environment variable is set:
//
//  ORVEK_BENCH_STOCK=N   loads stock N as "Загрузить тест" on the testing page
//                        does, with N chosen instead of the test browser, and
//                        shows the journal page.
//  ORVEK_BENCH_TRACE=1   prints on stderr "orvek-bench: shown" once the main
//                        window has been exposed and painted, and at the end
//                        "orvek-bench: counted C first F last L paints P maxgap G stall S
//                        handled H1 H2":
//                        C the sum of the rack counters, F and L the times of
//                        the first and the last count (ms since the epoch), P
//                        the repaints of the journal or the rack between them,
//                        G the longest time without one, S the longest time
//                        the event loop did not serve a 20 ms timer (ms), H1
//                        and H2 the times the intake thread was done with the
//                        first and the last message.
//  ORVEK_BENCH_TRACE=startup  as 1, and the program ends once the window is shown.
//  ORVEK_BENCH_IMPORT=FILE  imports FILE as "Загрузить серийные номера" does,
//                        two seconds after the rack's first count, and prints
//                        "orvek-bench: import P pairs T ms countgap G" when it
//                        ends: P the pairs stored, T its duration and G the
//                        longest time without a count in the rack during it (ms).
//
// Call after FormCreate and before the window is shown.
void installBenchHooks(TfMain& window);
