// Every constant of the engine that was chosen by measurement rather than given by a file
// format or a limit, with the measurement behind it: how many threads a job takes, how work is
// cut into parts, how scores are kept. The figures come from one 8-core virtual machine
// (shared, noisy) on the benchmark task of bench/ (41 models of 3 states, 3 streams of 32
// Gaussians) and real English models: they are guesses about other machines, so each says
// what it trades, for the next person to measure again. A step of work, where one is counted,
// is one term of a Gaussian: one feature value against one mixture.
#pragma once

#include <cstddef>

namespace tulim {
namespace tuning {

// ---- Threads: how many a job takes ----------------------------------------------------------

// Threads of the process's own pool, the caller's included (never more than the CPUs the
// process may use). The phone ranking of real English models shared out on eight ran in a
// third of its time alone; beyond that the machines at hand had no more cores.
constexpr int MAX_SHARED_THREADS = 8;

// Work between two hand-overs to the threads below which the caller does it alone: waking the
// threads and handing the parts over cost more than they saved. On the 8-core machine searches
// of real English models at about 60000 steps a frame ran no faster with helpers, the benchmark
// task's (about 110000) did.
constexpr double MIN_SHARED_WORK = 60000.0;

// Work that keeps one more thread busy enough to pay for its start: a thread's start cost
// about a millisecond of CPU on the shared virtual machine, and a process may make one call
// only. With the phone ranking of real English models, 20 to 25 million steps, one helper
// instead of four (at 5e6 steps a thread) took a tenth less CPU for a whole run at 4 % more
// wall time; the benchmark task's recognitions, 50 to 80 million steps, kept three to five
// helpers and lost 3 % of their wall time.
constexpr double HELPER_WORK = 1.5e7;

// ---- Scores beside the search ---------------------------------------------------------------

// A block of the search: the frames whose states are asked for at once, from the states held
// at its first frame and those they may enter. Longer blocks score more states the paths never
// reach; shorter ones hand work over more often.
constexpr int SEARCH_BLOCK_FRAMES = 16;
// When the states a block asks for are at least this share of the net's, the beam prunes
// little: every state for the rest of the frames in one block, shared out at once. Where a beam
// prunes later, that scores states no path reaches: on the microbenchmark's search (beam 500)
// blocks of every state limited to 256 or 64 frames took 0.63 or 0.57 of the CPU time but 1.7
// or 2.0 times the wall time (the search then waits for the rows of each short block), and on
// the benchmark task (no beam) 1.06 or 1.23 times the wall time: the rest in one block stays.
constexpr int REST_SHARE_NUMERATOR = 3;
constexpr int REST_SHARE_DENOMINATOR = 4;

// A place of the pass over the states costs about this many steps a frame, as the threads
// that score beside it count a state's: measured, a place takes as long as 50 to 90 steps;
// counted as 24, so that more threads score: they start late and fault in the pages they fill,
// and with the count measured the search waits for its rows. In paired runs of the benchmark
// task's 14 recog macb utterances (8 rounds), 48 took 3 % more wall time and 0.6 % less CPU
// time, 90 took 12 % more wall time for the same CPU time.
constexpr double PLACE_STEP_WORK = 24.0;

// A live candidate of the pass over the candidates costs about this many steps a frame (its
// branches, recombination, sorting and pruning): on one CPU, the benchmark of that pass (150
// candidates, 1000 frames) took about 27 ms, 21 of them for its 33 000 scores of 1248 steps
// each, so about 40 ns a candidate and a frame, and a step about 0.4 ns.
constexpr double CANDIDATE_STEP_WORK = 100.0;

// A task of a block: so many states over a chunk of frames, the chunks of earlier frames
// first, so that the rows the search reads next are the ones being scored and a task's
// mixtures stay in its core's cache. A chunk is as many frames as a vector of the widest
// block kernel holds (fewer at a block's end): chunks of two frames, so that a short block's
// first row waited for an eighth of its tasks only, left the scores to the per-frame kernel,
// which then took half the CPU time of a search in blocks of 16 frames. Whole chunks took 0.66
// of the CPU time and 0.85 of the wall time of the pass over the candidates' benchmark, the
// same of a search in a window, and 0.97-0.99 of both for the benchmark task's runs (paired,
// 6-8 rounds), where the first blocks are short.
constexpr size_t STATES_A_TASK = 4;
constexpr size_t FRAMES_A_CHUNK = 16;

// A task a thread holds this long while the search waits for its row is scored again by the
// search: the system may leave a thread unscheduled for milliseconds (seen with eight
// processes on eight CPUs), which the search would otherwise wait for.
constexpr double TAKE_OVER_SECONDS = 250e-6;

// A vector of the block kernel scores its frames side by side when at least this many eighths
// of its lanes hold one; fewer go one by one through the per-frame kernel. A lane costs about
// as much empty as full: on the benchmark task's states, 16 frames side by side took 0.6 to 0.65
// of the time of 16 frames one by one (AVX-512: 0.75 ms against 1.26 ms for every state, 0.42
// against 0.70 in an earlier build), so side by side pays from about ten frames of sixteen.
constexpr int LANES_FILLED_EIGHTHS = 5;

// ---- Keeping scores ---------------------------------------------------------------------------

// The search keeps the scores of every frame of its net's states for the phone ranking after
// it (which scores every model over about every frame) while they take at most this many
// values (16 MiB); beyond, the rows of a window of WINDOW_FRAMES frames serve the search, and
// the ranking scores its spans anew.
constexpr size_t KEPT_SCORES_MAX = size_t{1} << 22;
constexpr int WINDOW_FRAMES = 64;

}  // namespace tuning
}  // namespace tulim
