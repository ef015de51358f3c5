// What a thread of ours does when the interpreter ends it at exit.
//
// While CPython 3.10 to 3.13 finalizes, a thread other than the finalizing
// one is ended as soon as it takes the interpreter lock back: in
// PyEval_RestoreThread (after a native step, a wait for a construction's
// turn or for worker processes, a poll between the parallel helper's
// chunks), or inside the interpreter itself (its loop between two bytecodes
// of Python code that a call of ours runs, a blocking call such as a join
// returning).  The interpreter calls pthread_exit, and glibc unwinds the
// thread's stack with a forced unwind: an exception of its own that no
// handler may stop, which runs the clean-ups of every C++ frame on its way
// out.  For our frames that cannot end well:
//   * the clean-ups release Python objects and restore interpreter state
//     without the lock, while the main thread tears the interpreter down;
//   * a noexcept frame (a destructor taking the lock back) ends the process
//     with std::terminate;
//   * the modules carry a copy of their own of the C++ runtime and its
//     unwinder (they link nothing but the C library), which cannot take part
//     in an unwind that glibc drives with the system's unwinder: the first
//     clean-up it would run aborts the process.
// (3.14 parks such a thread instead of ending it.)
//
// So a thread that is being ended never leaves a frame of ours: the
// personality routine of our C++ frames, which the unwinder consults for
// each frame before it runs that frame's clean-ups, parks the thread for good
// when the unwind is such a forced unwind (glibc marks it with the exception
// class 0).  The link wraps the C++ runtime's routine with this one
// (-Wl,--wrap=__gxx_personality_v0, CMakeLists.txt): every frame of the
// module, those of the C++ runtime included, answers through it.  Nothing of
// the thread's stack is unwound then, as for the interpreter's own C frames:
// the parked thread keeps its frames (their Python objects, the temporary
// directory of a worker road) and its lock-free state, blocks every signal
// (they reach the other threads) and waits for the process to end.  Its
// worker processes die with the process.  A pthread_cancel of a thread inside
// our frames unwinds it the same way, and parks it too (nothing in CPython
// cancels threads).  Ordinary C++ exceptions take the runtime's routine
// unchanged: the module's own copy, since the module exports nothing of the
// runtime (cmake/module_exports.map) and so binds none of its names to
// another C++ runtime that the process may hold.
#include "waits.hpp"

#include <unwind.h>

extern "C" {

_Unwind_Reason_Code __real___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context);

// The link binds the runtime's calls of __gxx_personality_v0 to it by its
// name; nothing else calls it, so no header declares it.
_Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context);

_Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context) {
    if ((actions & _UA_FORCE_UNWIND) && exception_class == 0) {
        // pthread_exit (or a cancellation) is ending the thread: park it.
        tq::park_forever();
    }
    return __real___gxx_personality_v0(version, actions, exception_class, exception, context);
}

}  // extern "C"
