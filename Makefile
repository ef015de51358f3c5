# Set-up, build and test for CPython 3.10, 3.11, 3.12 and 3.13.
#   make demo   builds and installs for one Python and runs the example
#   make test   builds and runs the kernel layer's C++ tests, builds and
#               installs for the four Pythons and runs the whole suite on
#               each, the tiny-block passes, one pass of some tests on a
#               3.11 build with the public C API only, the signal tests
#               with slowed thread starts on 3.10 and 3.13, and the quick
#               signal sweep on 3.13 with the quick rebinding mode on 3.10
#               and 3.13 (the steps below)
#   make sweep, make sweep-full, make exit-rounds  the stress checks (below)
#   make bench  the kernel's C++ benchmark, then the Python benchmarks, with a
#               summary of the missed targets
#   make bench-peers  compares the digraph construction with a peer library
#                     (installed from PyPI into its own venv, .venv-peers)
#
# make test runs its steps side by side, as many at a time as this make may
# use CPUs (JOBS: nproc, which follows the affinity that taskset sets), each
# build with about half of them (BUILD_JOBS), since the five builds run at
# once.  Each step's output is printed whole, headed by its name, when the
# step ends (make's --output-sync), the time it took at its end; every step
# runs whatever the others give (--keep-going), and make test fails when one
# of them failed.  Each step has a time limit (STEP_LIMIT), at which it fails
# by its name, below the output it printed until then.

# 3.10 and 3.11 read ints and make sets through their object layouts;
# 3.12 and 3.13 take the public C API for those by themselves
# (src/shared/object_layouts.hpp).
VERSIONS    := 3.10 3.11 3.12 3.13
DEMO_VERSION ?= 3.11
# Tool versions are pinned in constraints.txt, here and in pip's isolated
# build environments alike.
export PIP_CONSTRAINT := $(CURDIR)/constraints.txt
PIP         := -m pip install -q --disable-pip-version-check
BUILD_DEPS  := scikit-build-core pybind11 cmake ninja setuptools
TEST_DEPS   := pytest mypy
PEER_DEPS   := pymcdm numpy

JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_JOBS ?= $(shell echo $$(( ($(JOBS) + 1) / 2 )))

# Each step's time, printed at its end by bash's `time`.
SHELL      := /bin/bash
export TIMEFORMAT := -- %0R s (CPU: %0U s user, %0S s system)

# The build and test tools are downloaded once, into build/wheels (3.11's
# first, with every wheel that does not depend on the version, then each
# other version's own: mypy and its helpers are compiled per version, 3.10
# takes two backports), and every venv installs them from there without the
# index, without compiling them to bytecode (the interpreter compiles what is
# imported; mypy runs as compiled code).
WHEELS      := build/wheels
FROM_WHEELS := --no-index --find-links $(WHEELS) --no-compile

# The pure-Python stand-ins (collection/) are built once into a wheel, which
# every venv installs (setuptools builds in collection/build, which the
# installs side by side would share).
STAND_INS       := build/stand-ins
STAND_INS_FILES := $(wildcard collection/*.py collection/*-stubs/*.pyi collection/pyproject.toml)

# The relation, analysis, sparse ranking, component ranking, correlation,
# pre-ordering, quantile and sorting relation tests run a second and a third
# time with the parallel helper forced onto tiny blocks with 2 and with 8
# threads, so that their reference comparisons also cover the helper-thread
# and many-thread roads.  These passes run on 3.10 and 3.11
# (the helper's roads are the same C++ on every version; the public readers
# that 3.12 and 3.13 take are forced through them by the public pass below).
PARALLEL_VERSIONS := 3.10 3.11
PARALLEL_TESTS := outranking/test_relation.py outranking/test_relation_boundary_cases.py \
                  outranking/test_analysis.py outranking/test_analysis_random_digraphs.py \
                  outranking/test_digraph_constructor.py outranking/test_parallel_relation.py \
                  shared/test_digraph_scores.py sparse/test_rankings.py sparse/test_correlation.py \
                  sparse/test_criterion_correlations.py sparse/test_component_rankings.py \
                  sparse/test_preordering_reads.py sorting/test_quantiles.py sorting/test_relation.py
PARALLEL_THREADS := 2 8

# The helper threads' object readers (the analysis methods' relation rows,
# relation_matrix.hpp; _digraph_scores' relation rows; the category
# intervals of the pre-ordering) run on helper threads on 3.12 and later only
# in the public pass below, which leaves some of the tests that drive them
# out: those tests run once more on 3.13, forced onto tiny blocks with 8
# threads (pass-readers-3.13, about 20 s).
READERS_VERSION := 3.13
READERS_TESTS := outranking/test_analysis.py outranking/test_analysis_random_digraphs.py shared/test_digraph_scores.py \
                 sparse/test_preordering_reads.py sparse/test_quantiles_ranking.py

# One more pass, on one version, with the modules built with
# TQ_PUBLIC_API_ONLY: they then call the interpreter's public functions only.
# The readers take them instead of the int and set layouts of 3.10 and 3.11,
# as they do on 3.12 and 3.13, and the calls of private functions take their
# public fallbacks (src/shared/private_functions.hpp), here on a version that
# has both roads, so that the two give the same results: the relation,
# analysis, gamma-set and sparse ranking tests, the sorting relation (presized
# dicts), the random generators and the chunked worker road (presized rows),
# the flat component rankings (class lookups and instance dicts), and the
# check that no private function is left in the modules (test_linking).  It
# has a venv and a build folder of its own, so the normal install is
# untouched, and runs with the helper threads forced (8), which then do all
# the reading.  TARQUELL_PUBLIC_API_ONLY tells the tests which build they run on.
PUBLIC_VERSION := 3.11
PUBLIC_VENV    := .venv-public-$(PUBLIC_VERSION)
PUBLIC_TESTS   := outranking/test_relation.py outranking/test_relation_boundary_cases.py \
                  outranking/test_analysis.py shared/test_digraph_scores.py sparse/test_rankings.py \
                  sorting/test_relation.py tableaux/test_random_generators.py \
                  shared/test_chunked_worker_road.py sparse/test_component_rankings.py shared/test_linking.py

# The signal tests once more, quickly, with every timer's start (and every
# other thread the tests start) slowed down: the starting thread sleeps
# 0.4 s once the new thread runs (tests/support/slow_start/sitecustomize.py,
# on PYTHONPATH, which the tests' children inherit), so that a signal sent
# by such a thread lands as late as a loaded machine could make it; a test
# whose signal could land before the code that expects it fails here.
# (pass-slow-start-<version>, about a minute.)
SLOW_START_VERSIONS := 3.10 3.13
SLOW_START_TESTS := shared/test_digraph_scores.py shared/test_concurrent_constructions.py \
                    shared/test_reinitialised_interpreter.py shared/test_worker_failures.py \
                    shared/test_pool_road.py shared/test_foreign_signal_handlers.py shared/test_process_state.py \
                    shared/test_exit_with_daemon_threads.py shared/test_hostile_inputs.py \
                    sparse/test_criterion_correlations.py
SLOW_START_CASES := ctrl or interrupt or signal or sigint or sigterm or sentinel

# The kernel layer's C++ tests and benchmark, built without the interpreter
# (cmake and ninja come from the build dependencies).
KERNEL_BUILD := build/kernel
KERNEL_TOOLS := PATH="$(CURDIR)/.venv-$(DEMO_VERSION)/bin:$$PATH"

# The steps of make test: the kernel's tests, a suite per version, the
# tiny-block passes (pass-<threads>-<version>, pass-readers-<version>), the
# slowed-start passes (pass-slow-start-<version>), the public pass and the
# quick sweeps.
SUITES := $(addprefix suite-,$(VERSIONS))
PASSES := $(foreach v,$(PARALLEL_VERSIONS),$(foreach k,$(PARALLEL_THREADS),pass-$(k)-$(v))) \
          pass-readers-$(READERS_VERSION) $(addprefix pass-slow-start-,$(SLOW_START_VERSIONS))

.PHONY: test test-steps demo bench bench-peers clean kernel-test kernel-build test-public sweep sweep-full exit-rounds
.PRECIOUS: .venv-%/ready $(WHEELS)/ready-%

# A step of make test that hangs (a child interpreter that never ends, say)
# would otherwise hold its output, and the name of the step, until CI's own
# limit.  So make test runs the steps' recipes through scripts/step-shell,
# which stops a step at STEP_LIMIT seconds, all its processes, and fails it
# with a line that names it (STEP_NAME, the target) after the output it
# printed until then; pytest runs unbuffered (-u) so that none of it is lost.
# 25 minutes: on 2 CPUs (taskset -c 0,1, from a clean clone) make test took
# 29 minutes, its longest step (a version's suite) about 7, so a step at its
# limit has hung rather than run slowly, even on a slower or busier machine;
# and a hang of all four suites, two steps at a time, is named within about
# an hour, inside the 90 minutes that CI gives make test there.
STEP_LIMIT ?= 1500
export STEP_LIMIT
export STEP_NAME = $@

# cmake --build (scikit-build-core's, the kernel's) runs BUILD_JOBS compilers.
test:
	@CMAKE_BUILD_PARALLEL_LEVEL=$(BUILD_JOBS) $(MAKE) --no-print-directory -j$(JOBS) --output-sync=target \
	  --keep-going SHELL=$(CURDIR)/scripts/step-shell test-steps

test-steps: kernel-test $(SUITES) $(PASSES) test-public sweep

kernel-build: .venv-$(DEMO_VERSION)/ready
	@echo "== kernel build"
	@time { $(KERNEL_TOOLS) cmake -S . -B $(KERNEL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTQ_MODULES=OFF -DTQ_KERNEL_TESTS=ON >/dev/null && \
	  $(KERNEL_TOOLS) cmake --build $(KERNEL_BUILD); }

kernel-test: kernel-build
	@echo "== kernel tests"
	@time $(KERNEL_TOOLS) ctest --test-dir $(KERNEL_BUILD) --output-on-failure

$(WHEELS)/ready-$(DEMO_VERSION): constraints.txt
	@echo "== build and test tools downloaded for $(DEMO_VERSION)"
	@time { py=$$(scripts/find-python $(DEMO_VERSION)) && \
	  $$py -m pip download -q --disable-pip-version-check -d $(WHEELS) $(BUILD_DEPS) $(TEST_DEPS); }
	@touch $@

$(WHEELS)/ready-%: constraints.txt $(WHEELS)/ready-$(DEMO_VERSION)
	@echo "== build and test tools downloaded for $*"
	@time { py=$$(scripts/find-python $*) && \
	  $$py -m pip download -q --disable-pip-version-check -d $(WHEELS) $(BUILD_DEPS) $(TEST_DEPS); }
	@touch $@

# One virtual environment per version; the stand-ins (collection/) and the
# core are installed with pip (real, non-editable installs) and the suite runs
# against the installed modules.
.venv-%/ready: $(WHEELS)/ready-%
	@echo "== venv for $*"
	@time { py=$$(scripts/find-python $*) && $$py -m venv --clear .venv-$* && \
	  .venv-$*/bin/python $(PIP) $(FROM_WHEELS) $(BUILD_DEPS) $(TEST_DEPS); }
	@touch $@

$(STAND_INS)/ready: .venv-$(DEMO_VERSION)/ready $(STAND_INS_FILES)
	@echo "== stand-ins wheel"
	@rm -rf $(STAND_INS)
	@time .venv-$(DEMO_VERSION)/bin/python -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps \
	  -w $(STAND_INS) ./collection
	@touch $@

install-%: .venv-%/ready $(STAND_INS)/ready
	@echo "== build and install for $*"
	@time .venv-$*/bin/python $(PIP) --no-build-isolation --force-reinstall --no-deps $(STAND_INS)/*.whl .

# Each version's suite saves tableaux with the other versions' interpreters
# and reads them back (tableaux/test_stored_tableau.py), so every version is
# installed before any suite runs; TARQUELL_OTHER_PYTHONS names those
# interpreters.  The suites of the four versions may run at once: the tests
# that use a fixed path outside their own folders (the sorting pages in
# /tmp) take a lock for it (tests/support/sorting.py).
other_pythons = $(subst $(space),:,$(foreach v,$(filter-out $(1),$(VERSIONS)),$(CURDIR)/.venv-$(v)/bin/python))
space := $(subst ,, )

suite-%: $(addprefix install-,$(VERSIONS))
	@echo "== suite on $*"
	@time { cd tests && TARQUELL_OTHER_PYTHONS="$(call other_pythons,$*)" ../.venv-$*/bin/python -u -m pytest -q -p no:cacheprovider; }

# pass-<threads>-<version>: the tiny-block pass with that many threads.
define tiny_block_pass
pass-$(1)-%: install-%
	@echo "== tiny-block pass with $(1) threads on $$*"
	@time { cd tests && TARQUELL_PARALLEL_TEST=$(1) ../.venv-$$*/bin/python -u -m pytest -q -p no:cacheprovider $$(PARALLEL_TESTS); }
endef
$(foreach k,$(PARALLEL_THREADS),$(eval $(call tiny_block_pass,$(k))))

pass-readers-%: install-%
	@echo "== tiny-block pass of the helper threads' readers with 8 threads on $*"
	@time { cd tests && TARQUELL_PARALLEL_TEST=8 ../.venv-$*/bin/python -u -m pytest -q -p no:cacheprovider $(READERS_TESTS); }

pass-slow-start-%: install-%
	@echo "== signal tests with slowed thread starts on $*"
	@time { cd tests && PYTHONPATH=$(CURDIR)/tests/support/slow_start ../.venv-$*/bin/python -u -m pytest -q \
	  -p no:cacheprovider -k '$(SLOW_START_CASES)' $(SLOW_START_TESTS); }

# test-<version>: that version's suite and its tiny-block passes.
$(foreach v,$(VERSIONS),$(eval test-$(v): suite-$(v) $(if $(filter $(v),$(PARALLEL_VERSIONS)),$(foreach k,$(PARALLEL_THREADS),pass-$(k)-$(v))) $(if $(filter $(v),$(READERS_VERSION)),pass-readers-$(v))))

$(PUBLIC_VENV)/ready: $(WHEELS)/ready-$(PUBLIC_VERSION)
	@echo "== venv for the public pass"
	@time { py=$$(scripts/find-python $(PUBLIC_VERSION)) && $$py -m venv --clear $(PUBLIC_VENV) && \
	  $(PUBLIC_VENV)/bin/python $(PIP) $(FROM_WHEELS) $(BUILD_DEPS) $(TEST_DEPS); }
	@touch $@

test-public: $(PUBLIC_VENV)/ready $(STAND_INS)/ready
	@echo "== public pass on $(PUBLIC_VERSION)"
	@time { $(PUBLIC_VENV)/bin/python $(PIP) --no-build-isolation --force-reinstall --no-deps $(STAND_INS)/*.whl && \
	  $(PUBLIC_VENV)/bin/python $(PIP) --no-build-isolation --force-reinstall --no-deps \
	    -C cmake.define.TQ_PUBLIC_API_ONLY=ON -C "build-dir=build/public-{wheel_tag}" . && \
	  cd tests && TARQUELL_PUBLIC_API_ONLY=1 TARQUELL_PARALLEL_TEST=8 ../$(PUBLIC_VENV)/bin/python -u -m pytest -q \
	    -p no:cacheprovider $(PUBLIC_TESTS); }

# The stress checks, which the suite leaves out, on STRESS_VERSION (or on the
# version a target names: make sweep-3.10, make sweep-full-3.10, make
# exit-rounds-3.10):
#   make sweep        the quick signal sweep (tests/support/signal_sweep.py):
#                     every worker road under each signal, sent at 0 ms and
#                     once a worker is busy, by another thread and by a
#                     timer, 147 cases, each in a child interpreter of its own
#                     under a time-out; and the quick part of its rebinding
#                     mode on 3.10 and on STRESS_VERSION (sweep-rebinding-<v>:
#                     the calls of support/rebinding_calls.py while the
#                     entries of their objects are rebound to equal copies,
#                     14 cases, under PYTHONMALLOC=debug); make test runs them
#   make sweep-full   the whole sweep: every moment and sender, 861 cases, and
#                     the whole rebinding mode (sweep-rebinding-full-<v>, 42
#                     cases) on the same two versions
#   make exit-rounds  EXIT_ROUNDS more rounds of each case of
#                     tests/shared/test_exit_with_daemon_threads.py, each at a
#                     random delay (TARQUELL_EXIT_ROUNDS)
# A sweep runs SWEEP_JOBS cases at a time: a case mostly waits (for its
# moment, its workers, its signals), so that half the CPUs keep the sweep
# short (under 2 minutes for the quick one on 8, beside the rest of make
# test) and leave the others to the suites that run beside it.
STRESS_VERSION ?= 3.13
SWEEP_JOBS     ?= $(BUILD_JOBS)
EXIT_ROUNDS    ?= 20
# The rebinding mode runs on 3.10 too, whose debug allocators (like every
# version's) overwrite a freed object at once, so that a stale read fails there.
REBINDING_VERSIONS := $(sort 3.10 $(STRESS_VERSION))

sweep: sweep-$(STRESS_VERSION) $(addprefix sweep-rebinding-,$(REBINDING_VERSIONS))
sweep-full: sweep-full-$(STRESS_VERSION) $(addprefix sweep-rebinding-full-,$(REBINDING_VERSIONS))
exit-rounds: exit-rounds-$(STRESS_VERSION)

# (make takes the rule of the shortest stem: sweep-full-3.10 is the whole
# sweep on 3.10, not a quick sweep on "full-3.10", and sweep-rebinding-3.10
# the rebinding mode on 3.10.)
sweep-%: install-%
	@echo "== quick signal sweep on $*"
	@time { cd tests && ../.venv-$*/bin/python -u -m support.signal_sweep --quick --jobs $(SWEEP_JOBS); }

sweep-full-%: install-%
	@echo "== whole signal sweep on $*"
	@time { cd tests && ../.venv-$*/bin/python -u -m support.signal_sweep --jobs $(SWEEP_JOBS); }

sweep-rebinding-%: install-%
	@echo "== quick rebinding sweep on $*"
	@time { cd tests && PYTHONMALLOC=debug ../.venv-$*/bin/python -u -m support.signal_sweep --rebinding --quick \
	  --jobs $(SWEEP_JOBS); }

sweep-rebinding-full-%: install-%
	@echo "== whole rebinding sweep on $*"
	@time { cd tests && PYTHONMALLOC=debug ../.venv-$*/bin/python -u -m support.signal_sweep --rebinding \
	  --jobs $(SWEEP_JOBS); }

exit-rounds-%: install-%
	@echo "== $(EXIT_ROUNDS) more exit rounds on $*"
	@time { cd tests && TARQUELL_EXIT_ROUNDS=$(EXIT_ROUNDS) ../.venv-$*/bin/python -u -m pytest -q -p no:cacheprovider \
	  shared/test_exit_with_daemon_threads.py -k test_random_delays; }

demo: install-$(DEMO_VERSION)
	cd examples && ../.venv-$(DEMO_VERSION)/bin/python demo.py

# Every benchmark runs, whatever the others give; the summary at the end lists
# the missed targets (figures: make bench still succeeds) and the benchmarks
# that failed to finish (then make bench fails).  bench/_*.py are helpers.
BENCHES := $(KERNEL_BUILD)/kernel_bench $(filter-out bench/peers.py bench/_%,$(wildcard bench/*.py))

bench: kernel-build install-$(DEMO_VERSION)
	.venv-$(DEMO_VERSION)/bin/python scripts/run-benchmarks $(BENCHES)

# The peer library lives only in its own venv, never in the test venvs; the
# project is built and installed there from this tree.
.venv-peers/ready:
	@py=$$(scripts/find-python $(DEMO_VERSION)) && $$py -m venv --clear .venv-peers
	.venv-peers/bin/python -m pip install -q --disable-pip-version-check $(BUILD_DEPS) $(PEER_DEPS)
	touch $@

bench-peers: .venv-peers/ready
	.venv-peers/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --force-reinstall --no-deps .
	@if [ -f collection/pyproject.toml ]; then \
	  .venv-peers/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --force-reinstall --no-deps ./collection; fi
	.venv-peers/bin/python scripts/run-benchmarks bench/peers.py

clean:
	rm -rf build .venv-* examples/out
