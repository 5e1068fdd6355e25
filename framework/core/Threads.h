// The thread and state tags that open the comment of every function a host,
// an adapter or a plug-in may call. A tag names the thread, then, joined by
// "&", the states the instance is in at the call:
//
//   [main-thread]   the host's main (UI) thread: creation, set-up, state,
//                   parameter queries, the editor. LV2's instantiation and
//                   UI threads count as main thread.
//   [audio-thread]  the host's processing thread: process / run.
//   [any-thread]    any thread, possibly concurrently with the others.
//   [worker]        a thread of ours (background work of the plug-in).
//
//   & active        set up for processing: the sample rate and the largest
//                   block are known and every buffer is allocated.
//   & !active       not set up yet, or deactivated.
//   & processing    inside a process call, or a process call may run at any
//                   moment on another thread.
//   & !processing   no process call runs or starts meanwhile.
//   & locked        the caller holds the instance mutex (IPlug::mutex()).
//   & !locked       the caller does not hold it; the callee may wait, or
//                   call the host.
//   & creating      the module's creation mutex is held (plug-in creation).
//
// After a ";" a tag may say what the call itself does about locks and memory
// ("takes the instance mutex", "no allocation") or when it may come.
//
// [audio-thread] code, and every [any-thread & locked] hook, allocates
// nothing, takes no lock but the instance mutex, does no I/O and never waits
// (offline processing excepted, where nobody listens live).
#pragma once
