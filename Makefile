# Set-up, build and test for CPython 3.10 and 3.11.
#   make demo   builds and installs for one Python and runs the example
#   make test   builds and installs for both Pythons and runs the whole suite
#   make bench-peers  compares the digraph construction with a peer library
#                     (installed from PyPI into its own venv, .venv-peers)

VERSIONS    := 3.10 3.11
DEMO_VERSION ?= 3.11
BUILD_DEPS  := "scikit-build-core>=0.10" "pybind11>=2.12" "cmake>=3.18" ninja
TEST_DEPS   := "pytest>=7"
PEER_DEPS   := pymcdm numpy

.PHONY: test demo bench bench-peers clean
.PRECIOUS: .venv-%/ready

test: $(addprefix test-,$(VERSIONS))

# One virtual environment per version; the project is installed with pip
# (a real, non-editable install) and the suite runs against the installed modules.
.venv-%/ready:
	@py=$$(scripts/find-python $*) && $$py -m venv --clear .venv-$*
	.venv-$*/bin/python -m pip install -q --disable-pip-version-check $(BUILD_DEPS) $(TEST_DEPS)
	touch $@

install-%: .venv-%/ready
	.venv-$*/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation --force-reinstall --no-deps .

test-%: install-%
	cd tests && ../.venv-$*/bin/python -m pytest -q -p no:cacheprovider

demo: install-$(DEMO_VERSION)
	cd examples && ../.venv-$(DEMO_VERSION)/bin/python demo.py

bench: install-$(DEMO_VERSION)
	for b in $(filter-out bench/peers.py,$(wildcard bench/*.py)); do .venv-$(DEMO_VERSION)/bin/python $$b || exit 1; done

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
	.venv-peers/bin/python bench/peers.py

clean:
	rm -rf build .venv-* examples/out
