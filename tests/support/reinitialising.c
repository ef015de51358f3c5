/* A program that embeds Python and runs a script in one main interpreter
   after another, ending each (Py_FinalizeEx) before it starts the next
   (Py_Initialize), as an application that reloads its scripting does:

       reinitialising ROUNDS SCRIPT [threads]

   Round k (1, 2, ..., ROUNDS) runs SCRIPT in a new interpreter, with ROUND
   = k in its __main__.  With "threads", every round after the first starts
   its interpreter in a new thread of the program, which ends with it (the
   program's main thread waits for it); otherwise every round runs in the
   main thread.  A round whose script raises prints the traceback, and the
   next round runs all the same.

   Exit status: 0 when every script ran to its end and every interpreter
   ended cleanly; 1 when a script raised; 2 when Py_FinalizeEx failed; 3
   for a wrong command line or a thread that could not be started. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct round {
    int number;
    const char* script;
    int status;
};

static void* run_round(void* arg) {
    struct round* r = arg;
    char prelude[32];
    snprintf(prelude, sizeof prelude, "ROUND = %d\n", r->number);
    Py_Initialize();
    r->status = 0;
    if (PyRun_SimpleString(prelude) != 0 || PyRun_SimpleString(r->script) != 0) {
        fprintf(stderr, "round %d: the script raised\n", r->number);
        r->status = 1;
    }
    if (Py_FinalizeEx() < 0) {
        fprintf(stderr, "round %d: Py_FinalizeEx failed\n", r->number);
        r->status = 2;
    }
    fflush(stdout);
    fflush(stderr);
    return NULL;
}

int main(int argc, char** argv) {
    const int rounds = argc >= 3 ? atoi(argv[1]) : 0;
    const int threads = argc == 4 && strcmp(argv[3], "threads") == 0;
    if (rounds < 1 || argc > 4 || (argc == 4 && !threads)) {
        fprintf(stderr, "usage: %s ROUNDS SCRIPT [threads]\n", argv[0]);
        return 3;
    }
    int status = 0;
    for (int k = 1; k <= rounds; ++k) {
        struct round r = {k, argv[2], 0};
        if (threads && k > 1) {
            pthread_t thread;
            if (pthread_create(&thread, NULL, run_round, &r) != 0 || pthread_join(thread, NULL) != 0) {
                fprintf(stderr, "round %d: no thread for it\n", k);
                return 3;
            }
        } else {
            run_round(&r);
        }
        if (r.status > status) status = r.status;
    }
    return status;
}
